/* The driver library's binary interface (x64). The program's binding and the
 * simulated board both include this header; it is the whole contract between them.
 * Every function uses C linkage and the platform's default calling convention. */
#ifndef BRAXEL_ABI_H
#define BRAXEL_ABI_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(BRAXEL_EXPORTS)
#define BRAXEL_API __declspec(dllexport)
#else
#define BRAXEL_API __declspec(dllimport)
#endif
#elif defined(BRAXEL_EXPORTS)
#define BRAXEL_API __attribute__((visibility("default")))
#else
#define BRAXEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Highest valid board index; negative when there is no board. */
BRAXEL_API int32_t BRD_GetHighestBoardIndex(void);
/* 0 on success: `name` holds the board's name in the system's 8-bit code page and
 * `*length` its length in bytes. `capacity` is the size of `name`. */
BRAXEL_API uint32_t BRD_GetNameA(int64_t board, uint32_t capacity, char* name, uint32_t* length);
BRAXEL_API uint32_t BRD_GetDeviceID(int64_t board, uint32_t* deviceId);
BRAXEL_API uint32_t BRD_Reset(int64_t board);
/* differential: -1 (all bits set) for differential inputs, 0 for single-ended. */
BRAXEL_API uint32_t ADC_SetDifferential(int64_t board, int32_t differential);
BRAXEL_API uint32_t ADC_SetRate(int64_t board, int32_t mode, double rate);
/* 32-bit register access; offset is a byte offset 0-255. */
BRAXEL_API uint32_t PIO_In32(int64_t board, uint32_t offset);
BRAXEL_API uint32_t PIO_Out32(int64_t board, uint32_t offset, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif /* BRAXEL_ABI_H */
