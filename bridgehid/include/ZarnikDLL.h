/* SPDX-License-Identifier: MIT */
/*
 * ZarnikDLL: drives the Zarnik USB HID bridge chip.
 *
 * UART bytes travel in HID reports (report ID, count byte, data); a receive thread per device
 * can queue incoming bytes; the chip's 128-byte configuration block is read and written over
 * the control pipe. All calls may be made from any thread.
 *
 * Results are 1 for success and 0 for failure unless said otherwise; the open calls return
 * ZARNIK_INVALID_HANDLE on failure.
 */
#ifndef ZARNIKDLL_H
#define ZARNIKDLL_H

#include <errno.h>
#include <stdint.h>

#if defined(ZARNIKDLL_EXPORTS)
#define ZARNIKDLL_API __attribute__((visibility("default")))
#else
#define ZARNIKDLL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A device handle; ZARNIK_INVALID_HANDLE (all bits set) means failure. */
typedef intptr_t ZARNIK_HANDLE;
#define ZARNIK_INVALID_HANDLE ((ZARNIK_HANDLE)-1)

/* An interface class GUID, laid out as its four fields. */
typedef struct ZarnikGuid
{
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} ZarnikGuid;

/*
 * The caller's completion event of ZarnikReadData and ZarnikWriteData. The call clears
 * `signalled` on entry and sets it when its report transfer has ended. Each thread that calls
 * concurrently must pass an event of its own; a null event is accepted.
 */
typedef struct ZarnikEvent
{
    int signalled;
} ZarnikEvent;
typedef ZarnikEvent *ZARNIK_EVENT;

/* The chip's configuration block; bytes 6 to 9 hold the UART baud rate, MSB first. */
#define ZARNIK_CONFIG_SIZE 128
typedef struct ZarnikConfig
{
    uint8_t bytes[ZARNIK_CONFIG_SIZE];
} ZarnikConfig;

/*
 * The thread's last error. ZarnikGetDevicePath leaves it in errno, which is kept per thread:
 * ZARNIK_ERROR_NO_MORE_ITEMS when the index is past the last interface, 0 otherwise.
 * ZarnikLastError() reads it.
 */
#define ZARNIK_ERROR_NO_MORE_ITEMS 259
#define ZarnikLastError() (errno)

/* Start-up; done automatically when the library is loaded, later calls return 1 at once. */
ZARNIKDLL_API int ZarnikDllInt(void);

/* The HID device interface class GUID {4D1E55B2-F16F-11CF-88CB-001111000030}. */
ZARNIKDLL_API void ZarnikGetHidGuid(ZarnikGuid *guid);

/* Opens the first present HID interface with both IDs. */
ZARNIKDLL_API ZARNIK_HANDLE ZarnikOpenDevice(uint16_t vendorId, uint16_t productId);

/* Opens the HID interface at that path (matched case-insensitively). */
ZARNIKDLL_API ZARNIK_HANDLE ZarnikOpenDevicePath(const char *devicePath);

/*
 * Copies the upper-cased path of the present HID interface with that index, with its
 * terminating zero; 0 when there is none or it does not fit (see ZarnikLastError).
 */
ZARNIKDLL_API int ZarnikGetDevicePath(uint32_t index, char *buffer, uint32_t bufferLength);

ZARNIKDLL_API int ZarnikGetAttributes(ZARNIK_HANDLE handle, uint16_t *vendorId, uint16_t *productId,
                                      uint16_t *versionNumber);

/*
 * The device's input and output report lengths in bytes (report ID included). They also
 * become the lengths that every read and write of the library uses.
 */
ZARNIKDLL_API int ZarnikGetBufferLen(ZARNIK_HANDLE handle, int16_t *inputLength,
                                     int16_t *outputLength);

/* Wait limits of ZarnikReadData and ZarnikWriteData in milliseconds (1000 after open). */
ZARNIKDLL_API void ZarnikSetTimeOut(ZARNIK_HANDLE handle, uint32_t readTimeout,
                                    uint32_t writeTimeout);

/*
 * Reads one input report and copies its data bytes to buffer, which must hold 63 bytes;
 * *length becomes their number (0 when the read time-out passed without a report).
 */
ZARNIKDLL_API int ZarnikReadData(ZARNIK_HANDLE handle, void *buffer, uint32_t *length,
                                 ZARNIK_EVENT event);

/* Sends one output report carrying length bytes (at most the output report length - 2). */
ZARNIKDLL_API int ZarnikWriteData(ZARNIK_HANDLE handle, const void *data, uint32_t length,
                                  ZARNIK_EVENT event);

/* Stops the receive thread, waits for every call on the device to return and closes it. */
ZARNIKDLL_API int ZarnikCloseDevice(ZARNIK_HANDLE handle);

/* Receive thread: queues the data bytes of every input report until stopped. */
ZARNIKDLL_API int ZarnikInitThreadData(ZARNIK_HANDLE handle);
ZARNIKDLL_API uint32_t ZarnikGetThreadDataLen(ZARNIK_HANDLE handle);
/* Takes up to *length queued bytes; zero-fills the rest of the *length bytes of buffer. */
ZARNIKDLL_API int ZarnikReadThreadData(ZARNIK_HANDLE handle, void *buffer, uint32_t *length);
ZARNIKDLL_API int ZarnikClearThreadData(ZARNIK_HANDLE handle);
ZARNIKDLL_API int ZarnikStopThread(ZARNIK_HANDLE handle);

/* Configuration block over the control pipe; each exchange is followed by a 100 ms pause. */
ZARNIKDLL_API int ZarnikGetCFG(ZARNIK_HANDLE handle, ZarnikConfig *config);
ZARNIKDLL_API int ZarnikSetCFG(ZARNIK_HANDLE handle, ZarnikConfig config);
/* Restores the chip's defaults. */
ZARNIKDLL_API int ZarnikSetDEF(ZARNIK_HANDLE handle);
/* Resets the chip; reports success even when the request could not be sent. */
ZARNIKDLL_API int ZarnikReset(ZARNIK_HANDLE handle);

#ifdef __cplusplus
}
#endif

#endif /* ZARNIKDLL_H */
