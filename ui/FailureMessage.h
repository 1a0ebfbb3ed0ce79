#pragma once

#include "base/Failure.h"

#include <QString>

// The window's words for an engine failure, in the user's language: the one
// place where a Failure becomes text for the window. Names are shown in the
// file system's encoding, a system error as the C library words it in the
// process's locale. No full stop is added (the error box adds it).
QString FailureMessage(const Failure& failure);

// The exception being handled, in those words; only valid inside a catch block.
QString CurrentFailureMessage();
