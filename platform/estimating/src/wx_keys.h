// The model's keys (Windows virtual-key numbers with kMod* bits) in the
// toolkit's terms, shared by the frame's accelerators and the simulated key
// presses of a UI script so both speak of the same key.
#pragma once

namespace Norvane::Estimating {

// The toolkit key code of a model key number; 0 when the toolkit has none.
// Letters answer their upper-case code, as accelerators expect.
int toolkitKeyCode(int key);
// Modifier bits as accelerator flags (wxACCEL_*).
int acceleratorFlags(int modifiers);
// Modifier bits as input-simulation modifiers (wxMOD_*).
int simulatorModifiers(int modifiers);

}  // namespace Norvane::Estimating
