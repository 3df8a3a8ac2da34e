// The texture natives: textures made from image files of the partitions,
// listed, found, renamed, filled, freed and copied, their filters and the
// colour keyed out of them.
#pragma once

#include <string>

#include "kernel/machine.h"

// The full path of a texture's file: its name without the effect prefix,
// looked up in the data partitions; false when none holds it.
bool FindTextureFile(const std::string& name, std::string* path);

int Native_M3createTexture(Machine* m);
int Native_M3listALLTextures(Machine* m);
int Native_M3getTexture(Machine* m);
int Native_M3renameTexture(Machine* m);
int Native_M3textureSetGeneralDefaultType(Machine* m);
int Native_M3textureSetType(Machine* m);
int Native_M3textureGetType(Machine* m);
int Native_M3isTextureFilled(Machine* m);
int Native_M3fillTexture(Machine* m);
int Native_M3freeTexture(Machine* m);
int Native_M3copyMaterialTexture(Machine* m);
int Native_M3getTransparencyColor(Machine* m);
int Native_M3setTransparencyColor(Machine* m);
