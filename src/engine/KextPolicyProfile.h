#pragma once

// Kept while the tests, the simulation and the report still name the old place.
#include "engine/produced/KextPolicyProfile.h"
#include "engine/status/CodeSignature.h"
