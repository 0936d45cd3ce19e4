// Filled in by the platform layer.
#pragma once

#include "com.h"
