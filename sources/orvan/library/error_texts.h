/* The messages of the library's error codes, by string-table id. Included by the resource script
 * (Windows string table) and by error_codes.cpp (the table compiled in elsewhere), so the texts
 * exist once. Plain C preprocessor only: the resource compiler reads this file too. */
#ifndef ORVAN_ERROR_TEXTS_H
#define ORVAN_ERROR_TEXTS_H

#define ORVAN_TEXT_0 "Invalid Device Type"
#define ORVAN_TEXT_1 "Invalid Table"
#define ORVAN_TEXT_2 "Invalid Argument"
#define ORVAN_TEXT_3 "Out of Memory"
#define ORVAN_TEXT_4 "Not Implemented"
#define ORVAN_TEXT_5 "Unknown Answer Version"
#define ORVAN_TEXT_6 "Request not completed"
#define ORVAN_TEXT_7 "Not found"
#define ORVAN_TEXT_8 "Zelk memory is corrupted"
#define ORVAN_TEXT_9 "Communication Error"
#define ORVAN_TEXT_10 "Disconnected"
#define ORVAN_TEXT_11 "Illegal Function"
#define ORVAN_TEXT_12 "Illegal Data Address"
#define ORVAN_TEXT_13 "Illegal Data Value"
#define ORVAN_TEXT_14 "Slave Device Failure"
#define ORVAN_TEXT_15 "Acknowledge"
#define ORVAN_TEXT_16 "Slave Device Busy"
#define ORVAN_TEXT_17 "Negative Acknowledge"
#define ORVAN_TEXT_18 "Memory Parity Error"
#define ORVAN_TEXT_19 "Illegal Block Length"
#define ORVAN_TEXT_20 "Illegal Frame Length"
#define ORVAN_TEXT_21 "Illegal Byte Count"
#define ORVAN_TEXT_22 "Temporary Error"
#define ORVAN_TEXT_23 "Access denied"

#endif
