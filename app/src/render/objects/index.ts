// The show's objects on the stage and the mirror floor of the maximum quality.
export { groupKey, objectBox, ObjectLayer } from "./ObjectLayer";
export { MirrorFloor, mirrorHidden, reflects, type MirrorUniforms } from "./MirrorFloor";
export { poolCapacity, poolInstances, type Instance, type PoolKind } from "./pools";
export { TOTEM_COVERS, totemVisual, type TotemVisual } from "./totem";
