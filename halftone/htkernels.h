// The halftoning kernel family: the form every kernel has, the kernels (htkernel_*.cpp) and the
// choice of a plane's kernel (htkernels.cpp). The plane records hold the chosen kernel, so the
// records' header (htrecords.h) takes this one after the client argument's type; the engine's files
// reach it through htrecords.h.
#pragma once

#include <windows.h>

struct PlaneState;
struct HalftoneWorld;

// The form of every halftoning kernel: the six plane records, the plane's index, the positions of
// K, C, M, Y, light C and light M in the dye array, the client argument.
typedef void (*PlaneKernel)(PlaneState* planes, WORD plane, const WORD* dyeIndex, HTClient client);

// Writes the kernel of the plane's method, levels, shape and dye into its record (NoDotsKernel for a
// plane another kernel writes, or a method without one).
void SelectPlaneKernel(HalftoneWorld* world, PlaneState* plane);

// Threshold matrices (method 0).
void MatrixDither(PlaneState* planes, WORD plane, const WORD* dyeIndex, HTClient client);
void MatrixDitherMMX(PlaneState* planes, WORD plane, const WORD* dyeIndex, HTClient client);
void MatrixDitherMultiLevel(PlaneState* planes, WORD plane, const WORD* dyeIndex, HTClient client);
void NoDotsKernel(PlaneState* planes, WORD plane, const WORD* dyeIndex, HTClient client);
// Error diffusion (method 1; the multi-level yellow of methods 5 and 6).
void DiffuseBilevel(PlaneState* planes, WORD plane, const WORD* dyeIndex, HTClient client);
void DiffuseBilevelWide(PlaneState* planes, WORD plane, const WORD* dyeIndex, HTClient client);
void DiffuseTwoPlanes(PlaneState* planes, WORD plane, const WORD* dyeIndex, HTClient client);
void DiffuseThreePlanes(PlaneState* planes, WORD plane, const WORD* dyeIndex, HTClient client);
// Spaced diffusion with the coupling of cyan and magenta (method 4).
void SpacedDiffusion(PlaneState* planes, WORD plane, const WORD* dyeIndex, HTClient client);
void SpacedDiffusionMultiLevel(PlaneState* planes, WORD plane, const WORD* dyeIndex, HTClient client);
// The joint six-dye kernels (methods 5 and 6), run for the black plane: they write all six planes.
void SixDyeJointDiffuse(PlaneState* planes, WORD plane, const WORD* dyeIndex, HTClient client);
void SixDyeSpacedDiffuse(PlaneState* planes, WORD plane, const WORD* dyeIndex, HTClient client);
