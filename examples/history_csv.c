/* history_csv: downloads an RTU's history over Modbus/TCP and writes it as CSV on standard
 * output, oldest record first: time (ISO 8601 local time with its offset, or UTC with --utc),
 * kind (digital: the digital chronology;
 * analog: the analog chronology and the sampling tables), RTU variable address, value type code
 * and value.
 *
 * TABLE 1 is the digital chronology, 2 the analog chronology, 3 and up the sampling tables;
 * 0 (the default) reads every table the RTU has. The RTU is identified first (its device type
 * and operating system version choose the record layouts).
 *
 * The columns are those of `orvan --csv history`.
 *
 * Usage: history_csv [--utc] HOST [STATION [TABLE]] > history.csv
 *   e.g. history_csv 127.0.0.23 1 > history.csv
 */
#include <string.h>
#include <time.h>

#include "example_common.h"

/* "2024-03-01T09:00:00+01:00" (local time and its offset from UTC), or "...Z" in UTC. */
static void iso_time(time_t t, int utc, char* out, size_t size) {
  struct tm universal = *gmtime(&t);
  struct tm local = *localtime(&t);
  long offset, minutes;
  int days;
  if (utc) {
    strftime(out, size, "%Y-%m-%dT%H:%M:%SZ", &universal);
    return;
  }
  /* The local day is the UTC day, the one before or the one after. */
  days = local.tm_year != universal.tm_year ? (local.tm_year > universal.tm_year ? 1 : -1)
                                            : local.tm_yday - universal.tm_yday;
  offset = days * 86400L + (local.tm_hour - universal.tm_hour) * 3600L +
           (local.tm_min - universal.tm_min) * 60L;
  minutes = (offset < 0 ? -offset : offset) / 60;
  strftime(out, size, "%Y-%m-%dT%H:%M:%S", &local);
  snprintf(out + strlen(out), size - strlen(out), "%c%02ld:%02ld", offset < 0 ? '-' : '+',
           minutes / 60, minutes % 60);
}

int main(int argc, char** argv) {
  int utc = 0;
  if (argc >= 2 && strcmp(argv[1], "--utc") == 0) {
    utc = 1;
    --argc;
    ++argv;
  }
  if (argc < 2 || argc > 4) {
    fprintf(stderr, "Usage: history_csv [--utc] HOST [STATION [TABLE]] > history.csv\n");
    return 1;
  }
  const uint32_t station = argc >= 3 ? example_station(argv[2]) : 1;
  const int32_t table = argc == 4 ? (int32_t)strtol(argv[3], NULL, 0) : 0;
  if (station == 0 || table < 0) {
    fprintf(stderr, "history_csv: STATION must be 1..255 and TABLE 0 or more\n");
    return 1;
  }
  ComHandle handle = example_open("history_csv", argv[1]);
  if (handle == ORVAN_INVALID_HANDLE) return 2;

  const uint32_t mode = table == 0 ? ORVAN_DB_ALL_TABLES : 0u;
  HistoryRecord* records = NULL;
  int32_t count = 0;
  int status = 0;
  /* Device type -1 and OS version 0: the library identifies the RTU itself. since 0: all. */
  if (OrvanDownloadDB(handle, -1, station, 0, table == 0 ? 1 : table, 0, mode, 0, NULL, &records,
                      &count, 0)) {
    printf("time,kind,address,type,value\n");
    for (int32_t i = 0; i < count; ++i) {
      const HistoryRecord* r = &records[i];
      time_t t = (time_t)r->time;
      char when[40];
      iso_time(t, utc, when, sizeof when);
      printf("%s,%s,%lu,%lu,%ld\n", when, (r->ident & 0x8000u) ? "analog" : "digital",
             (unsigned long)(r->ident & 0x7FFFu), (unsigned long)(r->ident >> 16), (long)r->value);
    }
    fprintf(stderr, "history_csv: %ld record(s)\n", (long)count);
    OrvanFree(records);
  } else {
    example_fail("history_csv", "OrvanDownloadDB");
    status = 2;
  }
  OrvanCloseCom(handle);
  return status;
}
