// The pictures the wx back end shows: the toolbar picture of each index of
// the core's toolbar image list and the program's own icon (its resource 10),
// taken from the desktop icon theme the project installs (adwaita-icon-theme,
// licensed CC-BY-SA-3.0 or LGPL-3) and drawn where the theme has none.
// UI thread only; the toolkit must be started.
#pragma once

class wxBitmap;
class wxIconBundle;

namespace Norvane::Estimating {

// The picture of toolbar image `image`: a theme picture for the images the
// core's list names, else one drawn from the number, so that no two images
// of the list look alike.
wxBitmap toolPicture(int image);
// The program's icon in the sizes the theme has; a drawn one without it.
wxIconBundle programIcons();

}  // namespace Norvane::Estimating
