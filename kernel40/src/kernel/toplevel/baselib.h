// The base package "Vesk": numbers, lists, arrays, time, strings and texts.
//
// Every native follows the calling convention of env.h and is named after
// its script name.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/machine.h"
#include "kernel/natives.h"

// Registers the package in front of the environment on the stack top.
int RegisterBasePackage(Machine* m);

// --- numbers -----------------------------------------------------------------
int Native_rand(Machine* m);
int Native_srand(Machine* m);
int Native_max(Machine* m);
int Native_min(Machine* m);
int Native_abs(Machine* m);
int Native_itoa(Machine* m);
int Native_itoh(Machine* m);
int Native_ftoa(Machine* m);
int Native_absf(Machine* m);
int Native_PIf(Machine* m);
int Native_cos(Machine* m);
int Native_sin(Machine* m);
int Native_tan(Machine* m);
int Native_acos(Machine* m);
int Native_asin(Machine* m);
int Native_atan(Machine* m);
int Native_atan2(Machine* m);
int Native_Ef(Machine* m);
int Native_log(Machine* m);
int Native_log10(Machine* m);
int Native_exp(Machine* m);
int Native_pow(Machine* m);
int Native_sqr(Machine* m);
int Native_sqrt(Machine* m);
int Native_rootn(Machine* m);
int Native_atoi(Machine* m);
int Native_atof(Machine* m);
int Native_htoi(Machine* m);

// --- lists and arrays --------------------------------------------------------
int Native_tabtolist(Machine* m);
int Native_tabtolistR(Machine* m);
int Native_listtotab(Machine* m);
int Native_listtotabR(Machine* m);
int Native_hd(Machine* m);
int Native_tl(Machine* m);
int Native_sizelist(Machine* m);
int Native_nth_list(Machine* m);
int Native_endlist(Machine* m);
int Native_listmap(Machine* m);
int Native__funlist(Machine* m);

// --- time --------------------------------------------------------------------
int Native_time(Machine* m);
int Native_ctime(Machine* m);
int Native_gmtime(Machine* m);
int Native_localtime(Machine* m);

// --- strings and texts (baselib_strings.cpp) ---------------------------------
int Native_strlen(Machine* m);
int Native_strcat(Machine* m);  // also machine interface slot 23
int Native_strcmp(Machine* m);
int Native_strcmpi(Machine* m);
int Native_listtostr(Machine* m);
int Native_strtolist(Machine* m);
int Native_substr(Machine* m);
int Native_strdup(Machine* m);
int Native_nth_char(Machine* m);
int Native_set_nth_char(Machine* m);
int Native_strcatn(Machine* m);  // also machine interface slot 53
int Native_strfind(Machine* m);
int Native_strfindi(Machine* m);
int Native_strlowercase(Machine* m);
int Native_struppercase(Machine* m);
int Native_ctoa(Machine* m);
int Native_strextr(Machine* m);
int Native_strbuild(Machine* m);
int Native_strbuild2(Machine* m);
int Native_lineextr(Machine* m);
int Native_linebuild(Machine* m);
int Native_linebuild2(Machine* m);
int Native_strtoweb(Machine* m);
int Native_webtostr(Machine* m);
int Native__CtoVesk(Machine* m);
