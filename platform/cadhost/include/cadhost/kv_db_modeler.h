// Start and end of the solid modeller behind the geometry entities (bodies,
// regions, solids, surfaces). Every user starts it and ends it once done;
// it stays started while any user has not ended it. Any thread may call.
#pragma once

// Counts one more user.
void kvdbModelerStart();
// Counts one user less; an end without a start is ignored, so the count
// never goes below zero.
void kvdbModelerEnd();
// True while more starts than ends have been counted.
bool kvdbModelerIsStarted();
