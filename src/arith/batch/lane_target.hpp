// SORVEK_LANE_TARGET: the target attribute of every kernel function, set by
// the file that renders the lane operations before it includes a kernel
// header (the instruction groups its intrinsics need), and empty for the
// plain C++ renderings. No file is built with -march.
#pragma once

#ifndef SORVEK_LANE_TARGET
#define SORVEK_LANE_TARGET
#endif
