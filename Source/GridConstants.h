// The per-frame shader constants of the projected grid and of the patch shader, computed by the
// API-neutral ProjectedGrid (ComputeGridConstants) and uploaded unchanged by each renderer family
// under its own names. Lengths are in world units after the world-unit scaling.
#ifndef WAVORA_GRID_CONSTANTS_H
#define WAVORA_GRID_CONSTANTS_H

#include "BreakingWavesParameters.h"
#include "Matrix3.h"
#include "Matrix4.h"
#include "Vector3.h"
#include "WavoraTypes.h"

namespace Wavora {

struct GridConstants {
    // Camera and projection. The view drops the camera's translation for the grid, and for the
    // patch on curved worlds; the flat patch keeps it (the host's patch is in world coordinates).
    double antiAliasing;
    Vector3 cameraPosition;
    Matrix4 modelView;
    Matrix4 projection;
    Matrix4 inverseModelViewProjection;
    bool hasModel;            // patch only: the host's model matrix (identity when none given)
    Matrix4 model;
    float depthOffset;
    Matrix3 cubeMapMatrix;
    Matrix3 planarReflectionMapMatrix;
    bool hasProjector;        // false when the patch program does not use it
    Matrix4 projector;
    Matrix3 basis;
    Matrix3 inverseBasis;
    float gridSize;

    // The sea-floor height map (null handle: none).
    TextureHandle heightMap;
    Matrix4 heightMapMatrix;  // identity without a height map

    // Sea floor, sea level, fog (of the camera's side of the surface) and planar reflection.
    Vector3 floorPlanePoint;
    Vector3 floorPlaneNormal;
    float seaLevel;
    Vector3 fogColor;
    float fogDensity;
    float fogDensityBelow;
    float planarHeight;
    float planarReflectionBlend;

    bool breakingWaves;       // the breaker constants below are set only when true
    BreakingWavesParameters breakers;

    // The sea plane (normal, w): flat worlds always; curved worlds the plane tangent to the
    // sea-level ellipsoid below the camera.
    float plane[4];

    // Curved worlds only.
    bool ellipsoid;
    bool frameOnlyWithPlane;  // the planar adjust and reference location go with the plane only
    Vector3 northPole;
    Vector3 north;
    Vector3 east;
    Vector3 radii;            // sea-level radii
    float oneOverRadii[3];
    float planarAdjust;
    float referenceLocation[3];
};

} // namespace Wavora

#endif
