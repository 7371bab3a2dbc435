#pragma once

// Kept while the tests, the simulation and the report still name the old place.
#include "engine/base/StopRequest.h"
