// The choice of a plane's kernel from the method, the plane's levels and shape, its dye and the
// processor.
#include "htengine.h"  // with the records, which take htkernels.h

void SelectPlaneKernel(HalftoneWorld* world, PlaneState* plane) {
  const WORD levels = plane->levels;
  const bool multi = levels > 2;
  PlaneKernel kernel = NoDotsKernel;
  switch (world->method) {
    case Method::Matrix:
      if (multi) {
        kernel = MatrixDitherMultiLevel;
      } else if (world->processorClass == QVArch_PentiumMMX && plane->square) {
        kernel = MatrixDitherMMX;
      } else {
        kernel = MatrixDither;
      }
      break;
    case Method::Diffusion:
      if (!multi) {
        kernel = plane->square ? DiffuseBilevel : DiffuseBilevelWide;
      } else {
        kernel = levels < 8 ? DiffuseTwoPlanes : DiffuseThreePlanes;
      }
      break;
    case Method::Spaced:
      kernel = multi ? SpacedDiffusionMultiLevel : SpacedDiffusion;
      break;
    case Method::SixDyeJoint:
    case Method::SixDyeSpaced:
      if (!multi) {
        // The black plane's kernel places the dots of all six dyes.
        if (plane->dyeType == DyeType::KHigh)
          kernel = world->method == Method::SixDyeJoint ? SixDyeJointDiffuse : SixDyeSpacedDiffuse;
      } else if (plane->dyeType == DyeType::YHigh) {
        kernel = levels < 8 ? DiffuseTwoPlanes : DiffuseThreePlanes;
      }
      break;
    default:
      break;
  }
  plane->kernel = kernel;
}
