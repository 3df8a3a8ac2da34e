// The material natives: lists of a session's or an object's materials,
// creation, look-up and copies, type bits, colours, transparency, the two
// textures with the blend factor, loading their files, and the faces'
// materials and texture coordinates.
#pragma once

#include "kernel/machine.h"

class Material;

// Loads the material's textures from their files when they need it.
void FillMaterialTextures(Material* material);

int Native_M3listALLMaterials(Machine* m);
int Native_M3listOfMaterials(Machine* m);
int Native_M3recListOfMaterials(Machine* m);
int Native_M3createMaterial(Machine* m);
int Native_M3getMat(Machine* m);
// The name and the reference count of a material or a texture.
int Native_M3materialName(Machine* m);
int Native_M3materialCount(Machine* m);
constexpr auto Native_M3textureName = Native_M3materialName;
constexpr auto Native_M3textureCount = Native_M3materialCount;
int Native_M3copyMaterial(Machine* m);
int Native_M3copyObjMaterial(Machine* m);
int Native_M3chgObjMaterial(Machine* m);
int Native_M3getType(Machine* m);
int Native_M3getRealType(Machine* m);
int Native_M3setType(Machine* m);
int Native_M3getMaterialFlat(Machine* m);
int Native_M3setMaterialFlat(Machine* m);
int Native_M3getMaterialTransparency(Machine* m);
int Native_M3setMaterialTransparency(Machine* m);
int Native_M3getMaterialColor(Machine* m);
int Native_M3setMaterialColor(Machine* m);
int Native_M3setMaterialTransparencyOrder(Machine* m);
int Native_M3getMaterialTransparencyOrder(Machine* m);
int Native_M3setMaterialAmbient(Machine* m);
int Native_M3getMaterialAmbient(Machine* m);
int Native_M3setMaterialDiffuse(Machine* m);
int Native_M3getMaterialDiffuse(Machine* m);
int Native_M3setMaterialSpecular(Machine* m);
int Native_M3getMaterialSpecular(Machine* m);
int Native_M3textureFromMaterial(Machine* m);
int Native_M3textureBISFromMaterial(Machine* m);
int Native_M3chgMaterialTexture(Machine* m);
int Native_M3chgMaterialTextureBIS(Machine* m);
int Native_M3getMaterialMultitex(Machine* m);
int Native_M3setMaterialMultitex(Machine* m);
int Native_M3fillMat(Machine* m);
int Native_M3fillMatObj(Machine* m);
int Native_M3recursFillMatObj(Machine* m);
int Native_M3shiftTextureXY(Machine* m);
int Native_M3shiftTextureXYF(Machine* m);
// Registered as M3saveMat and M3saveMaterial.
int Native_M3saveMat(Machine* m);
constexpr auto Native_M3saveMaterial = Native_M3saveMat;
