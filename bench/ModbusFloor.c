/* The least a process can do to read the meter: open the line with libmodbus, read the 42
 * holding registers once with one request, close, exit. The benchmark times it as a whole
 * process, the floor beside which a command-line read is measured.
 *
 *   orven-bench-modbus-floor DEVICE [BAUD]
 *
 * Exit 0 when all 42 registers came back, 1 otherwise; prints nothing. */

#include <modbus.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

enum { kRegisters = 42, kAddress = 1 };

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: orven-bench-modbus-floor DEVICE [BAUD]\n");
    return 2;
  }
  const int baud = argc == 3 ? atoi(argv[2]) : 9600;
  modbus_t* ctx = modbus_new_rtu(argv[1], baud, 'N', 8, 1);
  if (ctx == NULL) {
    return 1;
  }
  uint16_t registers[kRegisters];
  int read = -1;
  if (modbus_set_slave(ctx, kAddress) == 0 && modbus_connect(ctx) == 0) {
    read = modbus_read_registers(ctx, 0, kRegisters, registers);
    modbus_close(ctx);
  }
  modbus_free(ctx);
  return read == kRegisters ? 0 : 1;
}
