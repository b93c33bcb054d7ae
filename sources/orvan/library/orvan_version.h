/* The library's file version. Read by the resource script (Windows version resource) and by
 * version.cpp (compiled in elsewhere). Plain C preprocessor only. */
#ifndef ORVAN_VERSION_H
#define ORVAN_VERSION_H

#define ORVAN_VERSION_MAJOR 1
#define ORVAN_VERSION_MINOR 4
#define ORVAN_VERSION_PATCH 0
#define ORVAN_VERSION_BUILD 60
#define ORVAN_FILE_VERSION \
  ORVAN_VERSION_MAJOR, ORVAN_VERSION_MINOR, ORVAN_VERSION_PATCH, ORVAN_VERSION_BUILD
#define ORVAN_FILE_VERSION_TEXT "1.4.0.60"

#endif
