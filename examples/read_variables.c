/* read_variables: reads COUNT variables of type TYPE from INDEX on an RTU over Modbus/TCP and
 * prints one line per variable: type, index, absolute Modbus address and value.
 *
 * The device type is left open (-1): every variable type code is accepted and checked only
 * against the type table, not against the RTU's model.
 *
 * Usage: read_variables HOST STATION TYPE INDEX [COUNT]
 *   e.g. read_variables 127.0.0.23 1 120 0 4     (the first four words of type 120)
 */
#include "example_common.h"

static const char* const kKindNames[] = {"bit", "word", "double word"};

int main(int argc, char** argv) {
  if (argc < 5 || argc > 6) {
    fprintf(stderr, "Usage: read_variables HOST STATION TYPE INDEX [COUNT]\n");
    return 1;
  }
  const uint32_t station = example_station(argv[2]);
  const int32_t type = (int32_t)strtol(argv[3], NULL, 0);
  const int32_t index = (int32_t)strtol(argv[4], NULL, 0);
  const int32_t count = argc == 6 ? (int32_t)strtol(argv[5], NULL, 0) : 1;
  if (station == 0 || count < 1 || count > 125) {
    fprintf(stderr, "read_variables: STATION must be 1..255 and COUNT 1..125\n");
    return 1;
  }
  uint32_t address = 0;
  uint32_t kind = 0;
  if (!OrvanValidateAddress(-1, type, index, count, &address, &kind)) {
    example_fail("read_variables", "OrvanValidateAddress");
    return 1;
  }
  ComHandle handle = example_open("read_variables", argv[1]);
  if (handle == ORVAN_INVALID_HANDLE) return 2;

  int32_t values[125];
  int status = 0;
  if (OrvanRead(handle, -1, station, type, index, count, values, 0)) {
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t step = kind == ORVAN_KIND_DOUBLE_WORD ? 2u : 1u;
      printf("type %ld index %ld address 0x%04lX %s %ld\n", (long)type, (long)(index + i),
             (unsigned long)(address + (uint32_t)i * step), kKindNames[kind % 3], (long)values[i]);
    }
  } else {
    example_fail("read_variables", "OrvanRead");
    status = 2;
  }
  OrvanCloseCom(handle);
  return status;
}
