// A driver library with seven of the eight functions: PIO_Out32 is missing. Built as
// libBRAXEL.so in a folder of its own, so that the programs find it by the standard name.
#include "board/braxel_abi.h"

extern "C" {
BRAXEL_API int32_t BRD_GetHighestBoardIndex(void) {
    return 0;
}
BRAXEL_API uint32_t BRD_GetNameA(int64_t, uint32_t, char*, uint32_t*) {
    return 1;
}
BRAXEL_API uint32_t BRD_GetDeviceID(int64_t, uint32_t*) {
    return 0;
}
BRAXEL_API uint32_t BRD_Reset(int64_t) {
    return 0;
}
BRAXEL_API uint32_t ADC_SetDifferential(int64_t, int32_t) {
    return 0;
}
BRAXEL_API uint32_t ADC_SetRate(int64_t, int32_t, double) {
    return 0;
}
BRAXEL_API uint32_t PIO_In32(int64_t, uint32_t) {
    return 0;
}
}
