// A driver library that lacks three of the eight functions, for the binding's
// missing-function error.
#include "board/braxel_abi.h"

extern "C" {
BRAXEL_API int32_t BRD_GetHighestBoardIndex(void) { return 0; }
BRAXEL_API uint32_t BRD_GetNameA(int64_t, uint32_t, char*, uint32_t*) { return 1; }
BRAXEL_API uint32_t BRD_GetDeviceID(int64_t, uint32_t*) { return 0; }
BRAXEL_API uint32_t BRD_Reset(int64_t) { return 0; }
BRAXEL_API uint32_t PIO_Out32(int64_t, uint32_t, uint32_t) { return 0; }
}
