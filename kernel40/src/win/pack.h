// The system package's natives of packs and the cache: finding, reading,
// storing, signing, listing and deleting files through the partitions,
// loading packages into the current channel's environment, and turning the
// cache on. Rights: R reads plain names, W writes them, K stores
// content-signed names.
#pragma once

#include <span>

#include "kernel/env.h"

// Their registration entries, for the system package's table (which also
// registers the types P, W and Env that their type texts name).
std::span<const NativeRecord> PackNatives();

int Native__cacheActivate(Machine* m);
int Native__refine(Machine* m);
int Native__refine_nth(Machine* m);
int Native__checkpack(Machine* m);
int Native__setCookies(Machine* m);
int Native__storepack(Machine* m);  // also the service "SPstorepack"
int Native__getmodifypack(Machine* m);
int Native__createpack(Machine* m);
int Native__appendpack(Machine* m);
int Native__getpack(Machine* m);
int Native__deletepack(Machine* m);
int Native__load(Machine* m);
int Native__getlongname(Machine* m);
int Native__fileSign(Machine* m);
int Native__fileSize(Machine* m);
int Native__getmodifdate(Machine* m);
int Native__loadhard(Machine* m);
int Native__signenv(Machine* m);
int Native__signmachine(Machine* m);
int Native__listoffiles(Machine* m);
int Native__listofsubdir(Machine* m);
int Native__username(Machine* m);
int Native__computername(Machine* m);
int Native__movecache(Machine* m);
