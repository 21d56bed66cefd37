#pragma once
// The kinds a layer reports through GetKind that the object tells apart. The
// interface numbers them (InsertLayerAfterKind1, InsertLayerAfterKind3); each
// name says what the object does with layers of that kind, and the number
// stays in it so that it reads beside the interface. Every other kind is
// treated alike. A kind is asked afresh at every decision, never kept.

#include "OVSceneGraph.h"

namespace LayerKind {

// Picked by PickLocation; a surface; registered on add; its moves reported.
constexpr long kPickedSurface1 = 1;
// Registered on add; the run InsertLayerAfterKind3 places after.
constexpr long kRegistered3 = 3;
// Surfaces: registered on add, their moves reported.
constexpr long kSurface4 = 4;
constexpr long kSurface5 = 5;
// Hands out an attachment that AddLayer gives the layer manager.
constexpr long kWithAttachment6 = 6;
// Registered on add.
constexpr long kRegistered7 = 7;
// Given the camera by AddLayer before it is listed; not registered.
constexpr long kUpdatedOnAdd255 = 255;

// Left out of the update pass's walk of the own list; in the draw pass the
// first visible one gets the depth and stencil clear.
constexpr bool IsSurface(long kind) { return kind == kPickedSurface1 || kind == kSurface4 || kind == kSurface5; }

// Registered with the layer manager once AddLayer has listed it.
constexpr bool IsRegisteredOnAdd(long kind) { return IsSurface(kind) || kind == kRegistered3 || kind == kRegistered7; }

// The layer manager follows the moves of MoveLayerEarlier and MoveLayerLater.
constexpr bool IsMoveReported(long kind) { return IsSurface(kind); }

// The kind the layer reports now; 0 when it writes none.
inline long KindOf(ILayer* layer)
{
    LONG kind = 0;
    layer->GetKind(&kind);
    return kind;
}

}  // namespace LayerKind
