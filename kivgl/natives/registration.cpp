// The package KivEngine: its 330 rows in order (constants and types, then
// the natives by family), and the other packages of the plug-in in the order
// the load registers them.
#include "registration.h"

#include <iterator>

#include "animation.h"
#include "bitmap_filter.h"
#include "box_cells.h"
#include "callback3d.h"
#include "cameras.h"
#include "collision.h"
#include "conventions.h"
#include "frame_conversion.h"
#include "frame_natives.h"
#include "handles.h"
#include "hierarchy.h"
#include "interpolation.h"
#include "lights.h"
#include "materials.h"
#include "meshes.h"
#include "object_copy.h"
#include "particles.h"
#include "polygons.h"
#include "ranges.h"
#include "render_callbacks.h"
#include "render_space.h"
#include "render_statistics.h"
#include "scene_objects.h"
#include "scene_save.h"
#include "sound/reader_packages.h"
#include "sound/sound3d_package.h"
#include "sound/sound_package.h"
#include "spatial_queries.h"
#include "sprites.h"
#include "surface_drawing.h"
#include "surfaces.h"
#include "texture_import.h"
#include "textures.h"
#include "topologies.h"
#include "transforms.h"
#include "vertices.h"

namespace {

// Declared ahead of the table because the two refer to each other: a row can name only a function
// already declared, while the body reads its name and argument count from the table and so has to
// come after it. Row is a position in kKivEngine, counted from zero.
template <int Row>
int Native_notBuilt(Machine* m);

// The float -20.0 with bit 0 clear, the unbounded far range of the float
// range natives.
constexpr Value kRangeInfinityF = static_cast<Value>(0xC1A00000u);

// Each row gives a script name, a code, a value or function, and a type. Code -1 marks a constant,
// -3 a type with no value or type text, and zero or more a native, where it is the argument count.
// Only the outermost items of the signature count: "fun [S3d H3d [I I]] I" has 3, since the inner
// tuple is one argument. That number must agree with the count the native gives to Args:
// M3setPolygons has 3 and M3morphPolygons 5, just as Walk uses. The RANGE_INFINITY pair must
// likewise equal the markers -10 and -20 tested in ranges.cpp.
constexpr NativeRecord kKivEngine[] = {
    {"CB_NOCHANGE", -1, kNil, "[[[[F F F] I I] r1] [[HMat3d I F F F F I F F F F I F F F F] r1]]"},
    {"S3d", -3, {}, nullptr},
    {"H3d", -3, {}, nullptr},
    {"HMat3d", -3, {}, nullptr},
    {"HTx3d", -3, {}, nullptr},
    {"SURFACE_FULLSCREEN", -1, IntValue(0), "I"},
    {"SURFACE_WINDOWED", -1, IntValue(1), "I"},
    {"SURFACE_NULL", -1, IntValue(2), "I"},
    {"ENGINE_HARDWARE", -1, IntValue(0), "I"},
    {"ENGINE_SOFTWARE", -1, IntValue(1), "I"},
    {"M3_MESH", -1, IntValue(0), "I"},
    {"M3_CAM", -1, IntValue(1), "I"},
    {"M3_LIGHT", -1, IntValue(2), "I"},
    {"M3_SHELL", -1, IntValue(3), "I"},
    {"M3_TOPO", -1, IntValue(10), "I"},
    {"M3_COLL", -1, IntValue(4), "I"},
    {"M3_SPRITE", -1, IntValue(5), "I"},
    {"M3_ANIM", -1, IntValue(6), "I"},
    {"M3_COLOR_LIGHT", -1, IntValue(50), "I"},
    {"M3_PARTICLE", -1, IntValue(7), "I"},
    {"M3_LISTENER", -1, IntValue(55), "I"},
    {"M3_SOUND", -1, IntValue(60), "I"},
    {"RANGE_INFINITY", -1, IntValue(-10), "I"},
    {"RANGE_INFINITY_F", -1, kRangeInfinityF, "F"},
    {"MESH_STATIC", -1, IntValue(1), "I"},
    {"MESH_MULTI_TOPO", -1, IntValue(2), "I"},
    {"MESH_NOT_CLICKABLE", -1, IntValue(4), "I"},
    {"MAT_COLOR1", -1, IntValue(256), "I"},
    {"MAT_COLOR2", -1, IntValue(32), "I"},
    {"MAT_COLOR_VERTEX", -1, IntValue(64), "I"},
    {"MAT_TEXTURED", -1, IntValue(1), "I"},
    {"MAT_TEXTURED_BIS", -1, IntValue(128), "I"},
    {"MAT_LIGHT", -1, IntValue(8), "I"},
    {"MAT_GOURAUD", -1, IntValue(2), "I"},
    {"MAT_TRANSP", -1, IntValue(4), "I"},
    {"MAT_ENV", -1, IntValue(16), "I"},
    {"TEX_MIPMAP", -1, IntValue(2), "I"},
    {"ANIM_POS", -1, IntValue(1), "I"},
    {"ANIM_ANG", -1, IntValue(2), "I"},
    {"ANIM_TOP", -1, IntValue(4), "I"},
    {"LIGHT_AMBIENT", -1, IntValue(0), "I"},
    {"LIGHT_PARA", -1, IntValue(1), "I"},
    {"LIGHT_OMNI", -1, IntValue(2), "I"},
    {"LIGHT_SPOT", -1, IntValue(3), "I"},
    {"LIGHT_CLASSIC", -1, IntValue(0), "I"},
    {"LIGHT_SATURATED", -1, IntValue(1), "I"},
    {"M3initialize", 6, Native_M3initialize, "fun [I I I I I I] S3d"},
    {"M3desalloc", 1, Native_M3desalloc, "fun [S3d] I"},
    {"M3create", 6, Native_M3create, "fun [Chn I I I I I] S3d"},
    {"MX3create", 6, Native_MX3create, "fun [Chn I I I I I] S3d"},
    {"MX3createSession", 1, Native_MX3createSession, "fun [Chn] S3d"},
    {"M3destroy", 1, Native_M3destroy, "fun [S3d] I"},
    {"M3freeMemory", 1, Native_M3freeMemory, "fun [S3d] I"},
    {"M3reset", 1, Native_M3reset, "fun [S3d] I"},
    {"_GETengineState", 0, Native__GETengineState, "fun [] I"},
    {"_CRsurface", 3, Native__CRsurface, "fun [Chn I I] ObjSurface"},
    {"_CRfullscreenSurface", 3, Native__CRfullscreenSurface, "fun [Chn I I] ObjSurface"},
    {"_GETwindowFromFullscreenSurface", 1, Native__GETwindowFromFullscreenSurface, "fun [ObjSurface] ObjWin"},
    {"_GETsurfaceState", 0, Native__GETsurfaceState, "fun [] I"},
    {"_DSsurface", 1, Native__DSsurface, "fun [ObjSurface] I"},
    {"_FILLsurface", 2, Native__FILLsurface, "fun [ObjSurface I] ObjSurface"},
    {"_GETsurfaceSize", 1, Native__GETsurfaceSize, "fun [ObjSurface] [I I]"},
    {"_BLTsurface", 8, Native__BLTsurface, "fun [ObjWin I I ObjSurface I I I I] ObjWin"},
    {"_BLTsurfaceFullScreen", 1, Native__BLTsurfaceFullScreen, "fun [ObjSurface] ObjWin"},
    {"_Bitmap2Surface", 9, Native__Bitmap2Surface, "fun [ObjSurface I I ObjBitmap I I I I I] ObjSurface"},
    {"_Surface2Bitmap", 9, Native__Surface2Bitmap, "fun [ObjBitmap I I ObjSurface I I I I I] ObjBitmap"},
    {"_Surface2Surface", 9, Native__Surface2Surface, "fun [ObjSurface I I ObjSurface I I I I I] ObjSurface"},
    {"_SDRAWrectangle", 10, Native__SDRAWrectangle, "fun [ObjSurface I I I I I I I I I] ObjSurface"},
    {"_SDRAWline", 8, Native__SDRAWline, "fun [ObjSurface I I I I I I I] ObjSurface"},
    {"_SDRAWcircle", 9, Native__SDRAWcircle, "fun [ObjSurface I I I I I I I I] ObjSurface"},
    {"_SDRAWtext", 7, Native__SDRAWtext, "fun [ObjSurface ObjFont I I I I S] ObjSurface"},
    {"_SDRAWpoly", 8, Native__SDRAWpoly, "fun [ObjSurface I tab[I I] I I I I I] ObjSurface"},
    {"M3setLightModel", 2, Native_M3setLightModel, "fun [S3d I] I"},
    {"M3getLightModel", 1, Native_M3getLightModel, "fun [S3d] I"},
    {"M3createLight", 7, Native_M3createLight, "fun [S3d I I I I I I] H3d"},
    {"M3getLight", 2, Native_M3getLight, "fun [S3d H3d] [I I I I I I]"},
    {"M3setLight", 3, Native_M3setLight, "fun [S3d H3d [I I I I I I]] I"},
    {"M3createColorLight", 8, Native_M3createColorLight, "fun [S3d I I I I I I I] H3d"},
    {"M3getColorLight", 2, Native_M3getColorLight, "fun [S3d H3d] [I I I I I I I]"},
    {"M3setColorLight", 9, Native_M3setColorLight, "fun [S3d H3d I I I I I I I] I"},
    {"MX3hardware", 0, Native_MX3hardware, "fun [] I"},
    {"MX3renderEx", 6, Native_MX3renderEx, "fun [S3d ObjSurface H3d I I I] [H3d HMat3d I I I I I]"},
    {"MX3renderExF", 6, Native_MX3renderExF, "fun [S3d ObjSurface H3d I I I] [H3d HMat3d I F F F F]"},
    {"MX3render", 6, Native_MX3render, "fun [S3d ObjSurface H3d I I I] H3d"},
    {"MX3renderm", 6, Native_MX3renderm, "fun [S3d ObjSurface H3d I I I] [H3d HMat3d]"},
    {"MX3wire", 6, Native_MX3wire, "fun [S3d ObjSurface H3d I I I] [H3d HMat3d]"},
    // MX3wirem is MX3wire under a second name.
    {"MX3wirem", 6, Native_MX3wire, "fun [S3d ObjSurface H3d I I I] [H3d HMat3d]"},
    {"MX3wireOrtho", 6, Native_MX3wireOrtho, "fun [S3d ObjSurface H3d I I I] [H3d HMat3d]"},
    {"MX3renderInfo", 4, Native_MX3renderInfo, "fun [S3d H3d I I] [H3d HMat3d I I I]"},
    {"MX3renderInfoF", 4, Native_MX3renderInfoF, "fun [S3d H3d I I] [H3d HMat3d F F F]"},
    {"M3setRenderCallback", 3, Native_M3setRenderCallback,
     "fun [S3d H3d fun [H3d] [[[[F F F] I I] r1] [[HMat3d I F F F F I F F F F I F F F F] r1]]] H3d"},
    {"M3scanlineInfo", 5, Native_M3scanlineInfo, "fun [S3d ObjBitmap H3d I I] [H3d HMat3d I I I]"},
    {"M3scanline", 6, Native_M3scanline, "fun [S3d ObjBitmap H3d I I I] H3d"},
    {"M3scanlinem", 6, Native_M3scanlinem, "fun [S3d ObjBitmap H3d I I I] [H3d HMat3d]"},
    {"M3updateTexture", 3, Native_M3updateTexture, "fun [S3d HTx3d ObjBitmap8] I"},
    {"M3importTexture", 3, Native_M3importTexture, "fun [S3d HTx3d ObjBitmap8] I"},
    {"M3updateTexture16", 3, Native_M3updateTexture16, "fun [S3d HTx3d ObjBitmap] I"},
    {"M3importTexture16", 3, Native_M3importTexture16, "fun [S3d HTx3d ObjBitmap] I"},
    {"M3blitTexture", 3, Native_M3blitTexture, "fun [S3d HTx3d ObjBitmap8] I"},
    {"M3blitTexture16", 3, Native_M3blitTexture16, "fun [S3d HTx3d ObjBitmap] I"},
    {"M3filter", 2, Native_M3filter, "fun [ObjBitmap S] ObjBitmap"},
    {"MX3TestSurfaceZbuf", 1, Native_MX3TestSurfaceZbuf, "fun [ObjSurface] I"},
    {"M3textureTotalSize", 1, Native_M3textureTotalSize, "fun [S3d] I"},
    {"M3nbVisiblePoly", 1, Native_M3nbVisiblePoly, "fun [S3d] I"},
    {"M3nbUsedPolygons", 1, Native_M3nbUsedPolygons, "fun [S3d] I"},
    {"M3videoInfos", 0, Native_M3videoInfos, "fun [] [S S S S]"},
    {"_isPentium", 0, Native__isPentium, "fun [] I"},
    {"KTest", 1, Native_KTest, "fun [I] I"},
    {"M3isValidObj", 2, Native_M3isValidObj, "fun [S3d H3d] I"},
    {"M3load", 3, Native_M3load, "fun [S3d S H3d] I"},
    {"M3loadString", 3, Native_M3loadString, "fun [S3d S H3d] I"},
    {"M3createShell", 1, Native_M3createShell, "fun [S3d] H3d"},
    {"M3delObj", 2, Native_M3delObj, "fun [S3d H3d] I"},
    {"M3getObj", 2, Native_M3getObj, "fun [S3d S] H3d"},
    {"M3copyObj", 2, Native_M3copyObj, "fun [S3d H3d] H3d"},
    {"M3objName", 2, Native_M3objName, "fun [S3d H3d] S"},
    {"M3getFather", 2, Native_M3getFather, "fun [S3d H3d] H3d"},
    {"M3getFirstSon", 2, Native_M3getFirstSon, "fun [S3d H3d] H3d"},
    {"M3getBrother", 2, Native_M3getBrother, "fun [S3d H3d] H3d"},
    {"M3bigFather", 2, Native_M3bigFather, "fun [S3d H3d] H3d"},
    {"M3isFather", 3, Native_M3isFather, "fun [S3d H3d H3d] I"},
    {"M3unLink", 2, Native_M3unLink, "fun [S3d H3d] I"},
    {"M3link", 3, Native_M3link, "fun [S3d H3d H3d] I"},
    {"M3renameObj", 3, Native_M3renameObj, "fun [S3d H3d S] I"},
    {"M3listOfBigFathers", 1, Native_M3listOfBigFathers, "fun [S3d] [H3d r1]"},
    {"M3getObjType", 2, Native_M3getObjType, "fun [S3d H3d] I"},
    {"M3renameMat", 3, Native_M3renameMat, "fun [S3d HMat3d S] I"},
    {"M3setObjRange", 3, Native_M3setObjRange, "fun [S3d H3d [I I]] I"},
    {"M3getObjRange", 2, Native_M3getObjRange, "fun [S3d H3d] [I I]"},
    {"M3setObjRangeF", 3, Native_M3setObjRangeF, "fun [S3d H3d [F F]] I"},
    {"M3getObjRangeF", 2, Native_M3getObjRangeF, "fun [S3d H3d] [F F]"},
    {"M3setObjVec", 3, Native_M3setObjVec, "fun [S3d H3d [I I I]] I"},
    {"M3setObjVecF", 3, Native_M3setObjVecF, "fun [S3d H3d [F F F]] I"},
    {"M3getObjVec", 2, Native_M3getObjVec, "fun [S3d H3d] [I I I]"},
    {"M3getObjVecF", 2, Native_M3getObjVecF, "fun [S3d H3d] [F F F]"},
    {"M3setObjAng", 3, Native_M3setObjAng, "fun [S3d H3d [I I I]] I"},
    {"M3setObjAngF", 3, Native_M3setObjAngF, "fun [S3d H3d [F F F]] I"},
    {"M3getObjAng", 2, Native_M3getObjAng, "fun [S3d H3d] [I I I]"},
    {"M3getObjAngF", 2, Native_M3getObjAngF, "fun [S3d H3d] [F F F]"},
    {"M3setObjScale", 3, Native_M3setObjScale, "fun [S3d H3d I] I"},
    {"M3setObjScaleF", 3, Native_M3setObjScaleF, "fun [S3d H3d F] I"},
    {"M3getObjScale", 2, Native_M3getObjScale, "fun [S3d H3d] I"},
    {"M3getObjScaleF", 2, Native_M3getObjScaleF, "fun [S3d H3d] F"},
    {"M3movObj", 3, Native_M3movObj, "fun [S3d H3d [I I I]] I"},
    {"M3movObjF", 3, Native_M3movObjF, "fun [S3d H3d [F F F]] I"},
    {"M3rotateObj", 3, Native_M3rotateObj, "fun [S3d H3d [I I I]] I"},
    {"M3rotateObjF", 3, Native_M3rotateObjF, "fun [S3d H3d [F F F]] I"},
    {"M3movObjExt", 3, Native_M3movObjExt, "fun [S3d H3d [I I I]] I"},
    {"M3movObjExtF", 3, Native_M3movObjExtF, "fun [S3d H3d [F F F]] I"},
    {"M3rotateObjExt", 3, Native_M3rotateObjExt, "fun [S3d H3d [I I I]] I"},
    {"M3rotateObjExtF", 3, Native_M3rotateObjExtF, "fun [S3d H3d [F F F]] I"},
    {"M3calcMat", 2, Native_M3calcMat, "fun [S3d H3d] I"},
    {"M3getObjVecRender", 2, Native_M3getObjVecRender, "fun [S3d H3d] [I I I]"},
    {"M3getObjVecRenderF", 2, Native_M3getObjVecRenderF, "fun [S3d H3d] [F F F]"},
    {"M3getObjMatrixRender", 2, Native_M3getObjMatrixRender, "fun [S3d H3d] [[I I I] [I I I] [I I I]]"},
    {"M3getObjMatrixRenderF", 2, Native_M3getObjMatrixRenderF, "fun [S3d H3d] [[F F F] [F F F] [F F F]]"},
    {"M3interpVec", 3, Native_M3interpVec, "fun [[I I I] [I I I] I] [I I I]"},
    {"M3interpVecF", 3, Native_M3interpVecF, "fun [[F F F] [F F F] F] [F F F]"},
    {"M3interpAng", 3, Native_M3interpAng, "fun [[I I I] [I I I] I] [I I I]"},
    {"M3interpAngF", 3, Native_M3interpAngF, "fun [[F F F] [F F F] F] [F F F]"},
    {"M3getCamera", 2, Native_M3getCamera, "fun [S3d H3d] [[I I] [I I] [I I I]]"},
    {"M3setCamera", 3, Native_M3setCamera, "fun [S3d H3d [[I I] [I I] [I I I]]] I"},
    {"M3calcPosRef", 3, Native_M3calcPosRef, "fun [S3d H3d H3d] [[I I I] [[I I I] [I I I] [I I I]]]"},
    {"M3calcPosRefF", 3, Native_M3calcPosRefF, "fun [S3d H3d H3d] [[F F F] [[F F F] [F F F] [F F F]]]"},
    {"M3angularFromMatrix", 1, Native_M3angularFromMatrix, "fun [[[I I I] [I I I] [I I I]]] [I I I]"},
    {"M3angularFromMatrixF", 1, Native_M3angularFromMatrixF, "fun [[[F F F] [F F F] [F F F]]] [F F F]"},
    {"M3getRadius", 2, Native_M3getRadius, "fun [S3d H3d] I"},
    {"M3getRadiusF", 2, Native_M3getRadiusF, "fun [S3d H3d] F"},
    {"M3calcProj", 3, Native_M3calcProj, "fun [S3d H3d H3d] [I I I I]"},
    {"M3calcProjF", 3, Native_M3calcProjF, "fun [S3d H3d H3d] [I I F F]"},
    {"M3areMeshesCulled", 3, Native_M3areMeshesCulled, "fun [S3d H3d [H3d r1]] [I r1]"},
    {"M3isMeshCulledByOthers", 3, Native_M3isMeshCulledByOthers, "fun [S3d H3d [H3d r1]] [I r1]"},
    {"M3angularTarget", 2, Native_M3angularTarget, "fun [[I I I] [I I I]] [I I I]"},
    {"M3angularTargetF", 2, Native_M3angularTargetF, "fun [[F F F] [F F F]] [F F F]"},
    {"M3getGlobalVec", 3, Native_M3getGlobalVec, "fun [S3d H3d [I I I]] [I I I]"},
    {"M3getGlobalVecF", 3, Native_M3getGlobalVecF, "fun [S3d H3d [F F F]] [F F F]"},
    {"M3setAnimKey", 3, Native_M3setAnimKey, "fun [S3d H3d I] I"},
    {"M3setAnimKeyF", 3, Native_M3setAnimKeyF, "fun [S3d H3d F] I"},
    {"M3setAnimKey2", 5, Native_M3setAnimKey2, "fun [S3d H3d I I I] I"},
    {"M3setAnimKey2F", 5, Native_M3setAnimKey2F, "fun [S3d H3d F F F] I"},
    {"M3applyAnimKey", 5, Native_M3applyAnimKey, "fun [S3d H3d H3d I I] I"},
    {"M3applyAnimKeyF", 5, Native_M3applyAnimKeyF, "fun [S3d H3d H3d F I] I"},
    {"M3applyAnimKey2", 8, Native_M3applyAnimKey2, "fun [S3d H3d H3d H3d I I I I] I"},
    {"M3applyAnimKey2F", 8, Native_M3applyAnimKey2F, "fun [S3d H3d H3d H3d F F F I] I"},
    {"M3getAnimLength", 2, Native_M3getAnimLength, "fun [S3d H3d] I"},
    {"M3createSprite", 5, Native_M3createSprite, "fun [S3d I I HMat3d I] H3d"},
    {"M3createSpriteF", 5, Native_M3createSpriteF, "fun [S3d F F HMat3d I] H3d"},
    {"M3setSprite", 6, Native_M3setSprite, "fun [S3d H3d I I HMat3d I] I"},
    {"M3setSpriteF", 6, Native_M3setSpriteF, "fun [S3d H3d F F HMat3d I] I"},
    {"M3getSprite", 2, Native_M3getSprite, "fun [S3d H3d] [I I HMat3d I]"},
    {"M3getSpriteF", 2, Native_M3getSpriteF, "fun [S3d H3d] [F F HMat3d I]"},
    {"M3setSpriteTexCoord", 4, Native_M3setSpriteTexCoord, "fun [S3d H3d [[I I] r1] [[I I] r1]] I"},
    {"M3setSpriteTexCoordF", 4, Native_M3setSpriteTexCoordF, "fun [S3d H3d [[F F] r1] [[F F] r1]] I"},
    {"M3getSpriteTexCoord", 2, Native_M3getSpriteTexCoord, "fun [S3d H3d] [[[I I] r1] [[I I] r1]]"},
    {"M3getSpriteTexCoordF", 2, Native_M3getSpriteTexCoordF, "fun [S3d H3d] [[[F F] r1] [[F F] r1]]"},
    {"M3setSpriteVrtColors", 4, Native_M3setSpriteVrtColors, "fun [S3d H3d [I r1] [I r1]] I"},
    {"M3getSpriteVrtColors", 2, Native_M3getSpriteVrtColors, "fun [S3d H3d] [[I r1] [I r1]]"},
    {"M3setSpriteAngle", 3, Native_M3setSpriteAngle, "fun [S3d H3d I] I"},
    {"M3setSpriteAngleF", 3, Native_M3setSpriteAngleF, "fun [S3d H3d F] I"},
    {"M3getSpriteAngle", 2, Native_M3getSpriteAngle, "fun [S3d H3d] I"},
    {"M3getSpriteAngleF", 2, Native_M3getSpriteAngleF, "fun [S3d H3d] F"},
    {"M3listALLtopos", 1, Native_M3listALLtopos, "fun [S3d] [H3d r1]"},
    {"M3getTopo", 2, Native_M3getTopo, "fun [S3d S] H3d"},
    {"M3createTopo", 1, Native_M3createTopo, "fun [S3d] H3d"},
    {"M3cleanTopo", 2, Native_M3cleanTopo, "fun [S3d H3d] I"},
    {"M3topoCount", 2, Native_M3topoCount, "fun [S3d H3d] I"},
    {"M3topoAddFace", 6, Native_M3topoAddFace,
     "fun [S3d H3d [I I I] [[I I] [I I] [I I]] [[I I] [I I] [I I]] HMat3d] I"},
    {"M3topoAddFaceF", 6, Native_M3topoAddFaceF,
     "fun [S3d H3d [I I I] [[F F] [F F] [F F]] [[F F] [F F] [F F]] HMat3d] I"},
    {"M3setFaceVertRef", 4, Native_M3setFaceVertRef, "fun [S3d H3d I [I I I]] I"},
    {"M3getFaceVertRef", 3, Native_M3getFaceVertRef, "fun [S3d H3d I] [I I I]"},
    {"M3setFaceMaterial", 4, Native_M3setFaceMaterial, "fun [S3d H3d I HMat3d] I"},
    {"M3getFaceMaterial", 3, Native_M3getFaceMaterial, "fun [S3d H3d I] HMat3d"},
    {"M3setFaceTexCoord", 5, Native_M3setFaceTexCoord, "fun [S3d H3d I I [[I I] [I I] [I I]]] I"},
    {"M3setFaceTexCoordF", 5, Native_M3setFaceTexCoordF, "fun [S3d H3d I I [[F F] [F F] [F F]]] I"},
    {"M3getFaceTexCoord", 4, Native_M3getFaceTexCoord, "fun [S3d H3d I I] [[I I] [I I] [I I]]"},
    {"M3getFaceTexCoordF", 4, Native_M3getFaceTexCoordF, "fun [S3d H3d I I] [[F F] [F F] [F F]]"},
    {"M3listOfPolygons", 2, Native_M3listOfPolygons, "fun [S3d H3d] [[HMat3d [[I I I] r1]] r1]"},
    {"M3listOfPolygonsF", 2, Native_M3listOfPolygonsF, "fun [S3d H3d] [[HMat3d [[I F F] r1]] r1]"},
    {"M3setPolygons", 3, Native_M3setPolygons, "fun [S3d H3d [[HMat3d [[I I I] r1]] r1]] I"},
    {"M3setPolygonsF", 3, Native_M3setPolygonsF, "fun [S3d H3d [[HMat3d [[I F F] r1]] r1]] I"},
    {"M3deltaPolygons", 3, Native_M3deltaPolygons, "fun [S3d H3d [[HMat3d [[I I I] r1]] r1]] I"},
    {"M3deltaPolygonsF", 3, Native_M3deltaPolygonsF, "fun [S3d H3d [[HMat3d [[I F F] r1]] r1]] I"},
    {"M3morphPolygons", 5, Native_M3morphPolygons,
     "fun [S3d H3d [[HMat3d [[I I I] r1]] r1] [[HMat3d [[I I I] r1]] r1] I] I"},
    {"M3morphPolygonsF", 5, Native_M3morphPolygonsF,
     "fun [S3d H3d [[HMat3d [[I F F] r1]] r1] [[HMat3d [[I F F] r1]] r1] F] I"},
    {"M3topoAddVertex", 3, Native_M3topoAddVertex, "fun [S3d H3d [I I I]] I"},
    {"M3topoAddVertexF", 3, Native_M3topoAddVertexF, "fun [S3d H3d [F F F]] I"},
    {"M3topoAddVertices", 3, Native_M3topoAddVertices, "fun [S3d H3d [[I I I] r1]] I"},
    {"M3topoAddVerticesF", 3, Native_M3topoAddVerticesF, "fun [S3d H3d [[F F F] r1]] I"},
    {"M3listOfVertices", 2, Native_M3listOfVertices, "fun [S3d H3d] [[I I I] r1]"},
    {"M3listOfVerticesF", 2, Native_M3listOfVerticesF, "fun [S3d H3d] [[F F F] r1]"},
    {"M3topoSetVertex", 4, Native_M3topoSetVertex, "fun [S3d H3d I [I I I]] I"},
    {"M3topoSetVertexF", 4, Native_M3topoSetVertexF, "fun [S3d H3d I [F F F]] I"},
    {"M3topoGetVertex", 3, Native_M3topoGetVertex, "fun [S3d H3d I] [I I I]"},
    {"M3topoGetVertexF", 3, Native_M3topoGetVertexF, "fun [S3d H3d I] [F F F]"},
    {"M3setVertices", 3, Native_M3setVertices, "fun [S3d H3d [[I I I] r1]] I"},
    {"M3setVerticesF", 3, Native_M3setVerticesF, "fun [S3d H3d [[F F F] r1]] I"},
    {"M3deltaVertex", 4, Native_M3deltaVertex, "fun [S3d H3d I [I I I]] I"},
    {"M3deltaVertexF", 4, Native_M3deltaVertexF, "fun [S3d H3d I [F F F]] I"},
    {"M3deltaVertices", 3, Native_M3deltaVertices, "fun [S3d H3d [[I I I] r1]] I"},
    {"M3deltaVerticesF", 3, Native_M3deltaVerticesF, "fun [S3d H3d [[F F F] r1]] I"},
    {"M3morphVertex", 6, Native_M3morphVertex, "fun [S3d H3d I [I I I] [I I I] I] I"},
    {"M3morphVertexF", 6, Native_M3morphVertexF, "fun [S3d H3d I [F F F] [F F F] F] I"},
    {"M3morphVertices", 5, Native_M3morphVertices, "fun [S3d H3d [[I I I] r1] [[I I I] r1] I] I"},
    {"M3morphVerticesF", 5, Native_M3morphVerticesF, "fun [S3d H3d [[F F F] r1] [[F F F] r1] F] I"},
    {"M3listOfColorVertices", 3, Native_M3listOfColorVertices, "fun [S3d H3d I] [I r1]"},
    {"M3topoSetColorVertex", 5, Native_M3topoSetColorVertex, "fun [S3d H3d I I I] I"},
    {"M3topoGetColorVertex", 4, Native_M3topoGetColorVertex, "fun [S3d H3d I I] I"},
    {"M3setColorVertices", 4, Native_M3setColorVertices, "fun [S3d H3d I [I r1]] I"},
    {"M3convVrt", 4, Native_M3convVrt, "fun [S3d H3d H3d [I I I]] [I I I]"},
    {"M3convVrtF", 4, Native_M3convVrtF, "fun [S3d H3d H3d [F F F]] [F F F]"},
    {"M3convVec", 4, Native_M3convVec, "fun [S3d H3d H3d [I I I]] [I I I]"},
    {"M3convVecF", 4, Native_M3convVecF, "fun [S3d H3d H3d [F F F]] [F F F]"},
    {"M3createMesh", 2, Native_M3createMesh, "fun [S3d H3d] H3d"},
    {"M3meshSetMultiTopo", 3, Native_M3meshSetMultiTopo, "fun [S3d H3d [[H3d I] r1]] I"},
    {"M3meshSetMultiTopoF", 3, Native_M3meshSetMultiTopoF, "fun [S3d H3d [[H3d F] r1]] I"},
    {"M3meshGetMultiTopo", 2, Native_M3meshGetMultiTopo, "fun [S3d H3d] [[H3d I] r1]"},
    {"M3meshGetMultiTopoF", 2, Native_M3meshGetMultiTopoF, "fun [S3d H3d] [[H3d F] r1]"},
    {"M3meshGetActiveTopo", 2, Native_M3meshGetActiveTopo, "fun [S3d H3d] H3d"},
    {"M3meshSetTopology", 3, Native_M3meshSetTopology, "fun [S3d H3d H3d] I"},
    {"M3meshGetTopology", 2, Native_M3meshGetTopology, "fun [S3d H3d] H3d"},
    {"M3meshSetType", 3, Native_M3meshSetType, "fun [S3d H3d I] I"},
    {"M3meshGetType", 2, Native_M3meshGetType, "fun [S3d H3d] I"},
    {"M3distance", 3, Native_M3distance, "fun [S3d H3d H3d] I"},
    {"M3save", 3, Native_M3save, "fun [S3d H3d I] S"},
    {"M3recListOfMaterials", 2, Native_M3recListOfMaterials, "fun [S3d H3d] [HMat3d r1]"},
    {"M3setMaterialTransparencyOrder", 2, Native_M3setMaterialTransparencyOrder, "fun [HMat3d I] I"},
    {"M3getMaterialTransparencyOrder", 1, Native_M3getMaterialTransparencyOrder, "fun [HMat3d] I"},
    {"M3listALLMaterials", 1, Native_M3listALLMaterials, "fun [S3d] [HMat3d r1]"},
    {"M3createMaterial", 2, Native_M3createMaterial, "fun [S3d S] HMat3d"},
    {"M3getMat", 2, Native_M3getMat, "fun [S3d S] HMat3d"},
    {"M3materialName", 2, Native_M3materialName, "fun [S3d HMat3d] S"},
    {"M3fillMat", 2, Native_M3fillMat, "fun [S3d HMat3d] I"},
    {"M3fillMatObj", 2, Native_M3fillMatObj, "fun [S3d H3d] I"},
    {"M3recursFillMatObj", 2, Native_M3recursFillMatObj, "fun [S3d H3d] I"},
    {"M3getType", 2, Native_M3getType, "fun [S3d HMat3d] I"},
    {"M3getRealType", 2, Native_M3getRealType, "fun [S3d HMat3d] I"},
    {"M3setType", 3, Native_M3setType, "fun [S3d HMat3d I] I"},
    {"M3getMaterialFlat", 2, Native_M3getMaterialFlat, "fun [S3d HMat3d] I"},
    {"M3setMaterialFlat", 3, Native_M3setMaterialFlat, "fun [S3d HMat3d I] I"},
    {"M3getMaterialTransparency", 2, Native_M3getMaterialTransparency, "fun [S3d HMat3d] I"},
    {"M3setMaterialTransparency", 3, Native_M3setMaterialTransparency, "fun [S3d HMat3d I] I"},
    {"M3getMaterialColor", 3, Native_M3getMaterialColor, "fun [S3d HMat3d I] I"},
    {"M3setMaterialColor", 4, Native_M3setMaterialColor, "fun [S3d HMat3d I I] I"},
    {"M3textureFromMaterial", 2, Native_M3textureFromMaterial, "fun [S3d HMat3d] HTx3d"},
    {"M3textureBISFromMaterial", 2, Native_M3textureBISFromMaterial, "fun [S3d HMat3d] HTx3d"},
    {"M3chgMaterialTexture", 3, Native_M3chgMaterialTexture, "fun [S3d HMat3d HTx3d] I"},
    {"M3chgMaterialTextureBIS", 3, Native_M3chgMaterialTextureBIS, "fun [S3d HMat3d HTx3d] I"},
    {"M3getMaterialMultitex", 2, Native_M3getMaterialMultitex, "fun [S3d HMat3d] I"},
    {"M3setMaterialMultitex", 3, Native_M3setMaterialMultitex, "fun [S3d HMat3d I] I"},
    {"M3setMaterialAmbient", 3, Native_M3setMaterialAmbient, "fun [S3d HMat3d I] I"},
    {"M3getMaterialAmbient", 2, Native_M3getMaterialAmbient, "fun [S3d HMat3d] I"},
    {"M3setMaterialDiffuse", 3, Native_M3setMaterialDiffuse, "fun [S3d HMat3d I] I"},
    {"M3getMaterialDiffuse", 2, Native_M3getMaterialDiffuse, "fun [S3d HMat3d] I"},
    {"M3setMaterialSpecular", 3, Native_M3setMaterialSpecular, "fun [S3d HMat3d I] I"},
    {"M3getMaterialSpecular", 2, Native_M3getMaterialSpecular, "fun [S3d HMat3d] I"},
    {"M3materialCount", 2, Native_M3materialCount, "fun [S3d HMat3d] I"},
    {"M3listOfMaterials", 2, Native_M3listOfMaterials, "fun [S3d H3d] [HMat3d r1]"},
    {"M3copyObjMaterial", 3, Native_M3copyObjMaterial, "fun [S3d H3d HMat3d] HMat3d"},
    {"M3copyMaterial", 3, Native_M3copyMaterial, "fun [S3d HMat3d S] HMat3d"},
    {"M3chgObjMaterial", 4, Native_M3chgObjMaterial, "fun [S3d H3d HMat3d HMat3d] I"},
    {"M3shiftTextureXY", 5, Native_M3shiftTextureXY, "fun [S3d H3d HMat3d I I] I"},
    {"M3shiftTextureXYF", 5, Native_M3shiftTextureXYF, "fun [S3d H3d HMat3d F F] I"},
    {"M3saveMat", 2, Native_M3saveMat, "fun [S3d HMat3d] S"},
    {"M3saveMaterial", 2, Native_M3saveMaterial, "fun [S3d HMat3d] S"},
    {"M3textureName", 2, Native_M3textureName, "fun [S3d HTx3d] S"},
    {"M3textureCount", 2, Native_M3textureCount, "fun [S3d HTx3d] I"},
    {"M3textureSetGeneralDefaultType", 2, Native_M3textureSetGeneralDefaultType, "fun [S3d I] I"},
    {"M3textureSetType", 3, Native_M3textureSetType, "fun [S3d HTx3d I] I"},
    {"M3textureGetType", 2, Native_M3textureGetType, "fun [S3d HTx3d] I"},
    {"M3listALLTextures", 1, Native_M3listALLTextures, "fun [S3d] [HTx3d r1]"},
    {"M3getTexture", 2, Native_M3getTexture, "fun [S3d S] HTx3d"},
    {"M3renameTexture", 3, Native_M3renameTexture, "fun [S3d HTx3d S] I"},
    {"M3copyMaterialTexture", 2, Native_M3copyMaterialTexture, "fun [S3d HMat3d] HTx3d"},
    {"M3isTextureFilled", 2, Native_M3isTextureFilled, "fun [S3d HTx3d] I"},
    {"M3fillTexture", 2, Native_M3fillTexture, "fun [S3d HTx3d] I"},
    {"M3freeTexture", 2, Native_M3freeTexture, "fun [S3d HTx3d] I"},
    {"M3getTransparencyColor", 2, Native_M3getTransparencyColor, "fun [S3d HTx3d] I"},
    {"M3setTransparencyColor", 3, Native_M3setTransparencyColor, "fun [S3d HTx3d I] I"},
    {"M3createTexture", 2, Native_M3createTexture, "fun [S3d S] HTx3d"},
    {"M3createSphere", 2, Native_M3createSphere, "fun [S3d I] H3d"},
    {"M3createObb", 2, Native_M3createObb, "fun [S3d [I I I]] H3d"},
    {"M3calcObb", 2, Native_M3calcObb, "fun [S3d H3d] [[I I I] [I I I]]"},
    {"M3firstRadius", 2, Native_M3firstRadius, "fun [S3d H3d] I"},
    {"M3testInter", 3, Native_M3testInter, "fun [S3d H3d H3d] [H3d H3d]"},
    {"M3testColl", 5, Native_M3testColl, "fun [S3d H3d H3d [I I I] I] [H3d H3d [I I I] [I I I]]"},
    {"M3testCollF", 5, Native_M3testCollF, "fun [S3d H3d H3d [F F F] F] [H3d H3d [F F F] [F F F]]"},
    {"M3createExactModel", 2, Native_M3createExactModel, "fun [S3d H3d] I"},
    {"M3destroyExactModel", 2, Native_M3destroyExactModel, "fun [S3d H3d] I"},
    {"M3testExactInter", 3, Native_M3testExactInter, "fun [S3d H3d H3d] I"},
    {"M3testExactColl", 4, Native_M3testExactColl, "fun [S3d H3d H3d [F F F]] [F F F]"},
};
// Stops the build when a row is added or removed without updating the constant. It checks the
// number of rows only, so a swapped order, a wrong code or a signature that does not fit its
// function still compiles and has to be checked by eye.
static_assert(std::size(kKivEngine) == kKivEnginePackageEntries);

// Rows of natives not built yet answer nil and say so once.
template <int Row>
int Native_notBuilt(Machine* m) {
  // The template argument selects the row, so one body can serve any native: Row 46 finds
  // M3initialize with code 6. It has to be the position of a native's row, because constants and
  // types carry negative codes, which are no argument counts. Inserting a row higher up shifts the
  // positions of those below it.
  const NativeRecord& row = kKivEngine[Row];
  // A static inside a function template exists once per instantiation, so each Row keeps its own
  // flag. One native's message therefore does not silence another's, while repeated calls of the
  // same native, for instance once per frame, add a single line to the log.
  static bool said = false;
  if (!said) LogKiv(LogWarning, "%s is not built yet\n", row.name);
  said = true;
  // The argument count comes from the row, where the other natives write theirs as a literal. This
  // keeps the stack handling in step with the signature the script was compiled against, whatever
  // the number of arguments.
  Args args{m, row.code};
  // Nil is also what the polygon and range natives answer when their session or object is not
  // found, so a script that tests for that failure takes the same path here.
  return args.Answer(kNil);
}

// One package of the load sequence. The function pointer decides whether anything happens for the
// entry; the name tells the reader which package it stands for, and keeps the place of an entry
// whose pointer is null.
struct Step {
  const char* name;
  // Takes the machine alone. The kernel interface is not handed over, since code of the plug-in
  // gets it from KivKernel(), which has to be set before these functions are called.
  int (*registration)(Machine* m);  // null: its room is not built yet
};

// After KivEngine and the main context; every result is ignored.
constexpr Step kLaterPackages[] = {
    {"Sound", RegisterAsSndPackage},           {"3D Sound", RegisterAs3dSoundPackage},
    {"Wave", RegisterAsWavePackage},           {"Mp3", RegisterAsMp3Package},
    {"Recorder", RegisterAsRecorderPackage},   {"SDSound deprecated", nullptr},
    {"EasySound deprecated", nullptr},         {"ParticleEngine", RegisterParticleEnginePackage},
    {"Callback3D", RegisterCallback3DPackage}, {"KivBox", RegisterKivBoxPackage},
};

}  // namespace

// Hands the whole table to the kernel as the package KivEngine and returns that call's result
// unchanged, so the caller can judge it, unlike the results of the later packages.
int RegisterKivEngineRows(Machine* m) {
  // KivKernel() is null until the load stores the interface, so SetKivKernel has to come first.
  // The row count is taken from the array itself and cannot drift from it; the rows are static
  // constants and stay valid after the call returns.
  return PackageRegisterRows(KivKernel(), m, "KivEngine", kKivEngine, std::size(kKivEngine));
}

// Runs the later registrations in the order of the array, so moving an entry there changes the
// load order. It returns nothing: a package that fails to register leaves the caller unaware and
// does not keep the following ones from being tried.
void RegisterLaterPackages(Machine* m) {
  // An entry without a function is passed over. Of the ten entries, the two marked deprecated have
  // none, so eight functions are called, from RegisterAsSndPackage to RegisterKivBoxPackage.
  // Without the null test, the loop would call through a null pointer at the sixth entry and never
  // reach ParticleEngine, Callback3D and KivBox.
  for (const Step& s : kLaterPackages)
    if (s.registration != nullptr) s.registration(m);
}
