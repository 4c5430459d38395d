#pragma once
// The codec lives in platform/ now (the dataset engine needs it below the foundation); this
// name stays for the units that include it from here.
#include "platform/TextCodec.h"
