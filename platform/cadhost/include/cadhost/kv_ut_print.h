// The host's command line as modules write to it: formatted messages for
// the user. This host keeps what is printed (the latest few hundred
// thousand units), so programs and tests read it back; nothing reaches a
// terminal. Host thread only.
#pragma once

#include "cadhost/kv_string.h"

// Writes the format with its arguments: "%s" takes a KvChar text (null
// prints nothing), "%d" an int, "%%" a "%"; any other "%" sequence is
// printed as it stands and takes no argument. Answers the units printed.
int kvutPrintf(const KvChar* format, ...);
// Everything printed so far, and forgetting it.
KvString kvutPrintedText();
void kvutClearPrintedText();
