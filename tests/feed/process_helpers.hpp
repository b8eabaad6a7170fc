#pragma once
// Kept for tests that still include it by this name: the launcher lives in support/.
#include "support/child_process.hpp"
