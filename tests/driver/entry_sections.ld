/* The C runtime's _init and _fini and the calls into the C library's PLT run
   in every process: placed before the hot functions at the start of the code,
   instead of after all of it, they page in no window of code of their own. */
SECTIONS {
  .init : { KEEP(*(SORT_NONE(.init))) }
  .fini : { KEEP(*(SORT_NONE(.fini))) }
  .plt : { *(.plt) }
} INSERT BEFORE .text;
