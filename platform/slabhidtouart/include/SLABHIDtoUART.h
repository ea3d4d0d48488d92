// SPDX-License-Identifier: MIT
/*
 * SLABHIDtoUART: the Tamrix HID-to-UART bridge as a UART.
 *
 * Plain C interface. Every call returns a status byte (HIDUART_SUCCESS when it worked). Devices
 * are numbered 0 to n-1 among the attached interfaces with the given vendor and product ID, in
 * enumeration order; a number is only meaningful until the next arrival or removal.
 *
 * Handles come from HidUart_Open and stay valid until HidUart_Close. A handle that was never
 * returned by HidUart_Open, a null handle and a closed handle all give
 * HIDUART_INVALID_DEVICE_OBJECT; handle values are never reused, so a stale handle cannot reach
 * another device. The reads of one handle may run in one thread while its writes run in another;
 * HidUart_CancelIo may be called from any thread.
 */
#ifndef SLABHIDTOUART_H
#define SLABHIDTOUART_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(SLABHIDTOUART_BUILD)
#define HIDUART_API __attribute__((visibility("default")))
#else
#define HIDUART_API
#endif

typedef int HidUartStatus;
typedef void *HidUartDevice;

/* Status bytes */
#define HIDUART_SUCCESS 0x00
#define HIDUART_DEVICE_NOT_FOUND 0x01
#define HIDUART_INVALID_HANDLE 0x02
#define HIDUART_INVALID_DEVICE_OBJECT 0x03
#define HIDUART_INVALID_PARAMETER 0x04
#define HIDUART_INVALID_REQUEST_LENGTH 0x05
#define HIDUART_READ_ERROR 0x10
#define HIDUART_WRITE_ERROR 0x11
#define HIDUART_READ_TIMED_OUT 0x12
#define HIDUART_WRITE_TIMED_OUT 0x13
#define HIDUART_DEVICE_IO_FAILED 0x14
#define HIDUART_DEVICE_ACCESS_ERROR 0x15
#define HIDUART_DEVICE_NOT_SUPPORTED 0x16
#define HIDUART_UNKNOWN_ERROR 0xFF

/* Options of HidUart_GetString and HidUart_GetOpenedString */
#define HIDUART_GET_VID_STR 0x01
#define HIDUART_GET_PID_STR 0x02
#define HIDUART_GET_PATH_STR 0x03
#define HIDUART_GET_SERIAL_STR 0x04
#define HIDUART_GET_MANUFACTURER_STR 0x05
#define HIDUART_GET_PRODUCT_STR 0x06

/* Every string buffer must hold this many bytes; longer texts are cut to fit, always
 * zero-terminated. */
#define HIDUART_MAX_STRING_LENGTH 260

/* Largest request of one HidUart_Read or HidUart_Write. */
#define HIDUART_MAX_READ_SIZE 32768
#define HIDUART_MAX_WRITE_SIZE 32768

/* UART codes, as the bridge itself uses them */
#define HIDUART_FIVE_DATA_BITS 0x00
#define HIDUART_SIX_DATA_BITS 0x01
#define HIDUART_SEVEN_DATA_BITS 0x02
#define HIDUART_EIGHT_DATA_BITS 0x03

#define HIDUART_NO_PARITY 0x00
#define HIDUART_ODD_PARITY 0x01
#define HIDUART_EVEN_PARITY 0x02
#define HIDUART_MARK_PARITY 0x03
#define HIDUART_SPACE_PARITY 0x04

#define HIDUART_SHORT_STOP_BIT 0x00 /* one stop bit */
#define HIDUART_LONG_STOP_BIT 0x01  /* 1.5 or 2 stop bits */

#define HIDUART_NO_FLOW_CONTROL 0x00
#define HIDUART_RTS_CTS_FLOW_CONTROL 0x01

/* Bits of the error status of HidUart_GetUartStatus */
#define HIDUART_PARITY_ERROR 0x01
#define HIDUART_OVERRUN_ERROR 0x02

/* Line break status of HidUart_GetUartStatus */
#define HIDUART_LINE_BREAK_INACTIVE 0x00
#define HIDUART_LINE_BREAK_ACTIVE 0x01

/* Time-outs of a new handle, in ms */
#define HIDUART_DEFAULT_READ_TIMEOUT 1000
#define HIDUART_DEFAULT_WRITE_TIMEOUT 1000

/* The HID device interface class GUID (HidUart_GetHidGuid). */
typedef struct HidUartGuid
{
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} HidUartGuid;

/* --- Before opening ------------------------------------------------------------------------ */

/* Number of attached interfaces with this vendor and product ID. */
HIDUART_API HidUartStatus HidUart_GetNumDevices(uint32_t *numDevices, uint16_t vid, uint16_t pid);

/* One string of device deviceNum (options above; VID and PID as four upper-case hex digits). */
HIDUART_API HidUartStatus HidUart_GetString(uint32_t deviceNum, uint16_t vid, uint16_t pid,
                                            char *deviceString, uint32_t options);

/* USB string descriptor stringIndex (1 to 255) of device deviceNum. */
HIDUART_API HidUartStatus HidUart_GetIndexedString(uint32_t deviceNum, uint16_t vid, uint16_t pid,
                                                   uint32_t stringIndex, char *deviceString);

/* USB vendor ID, product ID and release number (BCD) of device deviceNum. */
HIDUART_API HidUartStatus HidUart_GetAttributes(uint32_t deviceNum, uint16_t vid, uint16_t pid,
                                                uint16_t *deviceVid, uint16_t *devicePid,
                                                uint16_t *deviceReleaseNumber);

/* Opens device deviceNum and enables its UART. Time-outs start at the defaults above. */
HIDUART_API HidUartStatus HidUart_Open(HidUartDevice *device, uint32_t deviceNum, uint16_t vid,
                                       uint16_t pid);

/* --- Opened device ------------------------------------------------------------------------- */

HIDUART_API HidUartStatus HidUart_GetOpenedString(HidUartDevice device, char *deviceString,
                                                  uint32_t options);
HIDUART_API HidUartStatus HidUart_GetOpenedAttributes(HidUartDevice device, uint16_t *deviceVid,
                                                      uint16_t *devicePid,
                                                      uint16_t *deviceReleaseNumber);

/* Ends pending I/O, then releases the handle. */
HIDUART_API HidUartStatus HidUart_Close(HidUartDevice device);

/* *opened is 1 for a handle that is open, else 0 (the status is then
 * HIDUART_INVALID_DEVICE_OBJECT). */
HIDUART_API HidUartStatus HidUart_IsOpened(HidUartDevice device, int *opened);

/* UART on (non-zero) or off; no data flows while it is off. */
HIDUART_API HidUartStatus HidUart_SetUartEnable(HidUartDevice device, int enable);
HIDUART_API HidUartStatus HidUart_GetUartEnable(HidUartDevice device, int *enable);

/* Reads until numBytesToRead bytes arrived or the read time-out passed. When the time-out (or
 * HidUart_CancelIo) ends it first, the status is HIDUART_READ_TIMED_OUT and *numBytesRead tells
 * how many bytes did arrive. A read time-out of 0 takes what has arrived without waiting. Bytes
 * of a report beyond the request are kept for the next read. */
HIDUART_API HidUartStatus HidUart_Read(HidUartDevice device, uint8_t *buffer,
                                       uint32_t numBytesToRead, uint32_t *numBytesRead);

/* Sends the bytes in reports of at most 63 bytes, all within the write time-out. On
 * HIDUART_WRITE_TIMED_OUT or an error, *numBytesWritten tells how many did go. */
HIDUART_API HidUartStatus HidUart_Write(HidUartDevice device, const uint8_t *buffer,
                                        uint32_t numBytesToWrite, uint32_t *numBytesWritten);

/* Discards the bridge's transmit and/or receive FIFO (non-zero = flush); flushing the receive
 * side also drops what the library already holds for the next read. */
HIDUART_API HidUartStatus HidUart_FlushBuffers(HidUartDevice device, int flushTransmit,
                                               int flushReceive);

/* Ends the reads and writes pending on this handle in other threads. */
HIDUART_API HidUartStatus HidUart_CancelIo(HidUartDevice device);

/* Time-outs in ms. */
HIDUART_API HidUartStatus HidUart_SetTimeouts(HidUartDevice device, uint32_t readTimeout,
                                              uint32_t writeTimeout);
HIDUART_API HidUartStatus HidUart_GetTimeouts(HidUartDevice device, uint32_t *readTimeout,
                                              uint32_t *writeTimeout);

/* FIFO byte counts of the bridge, error bits (HIDUART_PARITY_ERROR, HIDUART_OVERRUN_ERROR) and
 * the line break status. */
HIDUART_API HidUartStatus HidUart_GetUartStatus(HidUartDevice device, uint16_t *transmitFifoSize,
                                                uint16_t *receiveFifoSize, uint8_t *errorStatus,
                                                uint8_t *lineBreakStatus);

HIDUART_API HidUartStatus HidUart_SetUartConfig(HidUartDevice device, uint32_t baudRate,
                                                uint8_t dataBits, uint8_t parity, uint8_t stopBits,
                                                uint8_t flowControl);
HIDUART_API HidUartStatus HidUart_GetUartConfig(HidUartDevice device, uint32_t *baudRate,
                                                uint8_t *dataBits, uint8_t *parity,
                                                uint8_t *stopBits, uint8_t *flowControl);

/* Holds the line in break for duration ms (0: until HidUart_StopBreak). */
HIDUART_API HidUartStatus HidUart_StartBreak(HidUartDevice device, uint8_t duration);
HIDUART_API HidUartStatus HidUart_StopBreak(HidUartDevice device);

/* Resets the bridge: it leaves the bus and comes back with its power-up settings, so the handle
 * only fails from then on. Close it and open the device again. */
HIDUART_API HidUartStatus HidUart_Reset(HidUartDevice device);

/* GPIO latch: read the 16 pins, or write the pins whose bit is set in latchMask. */
HIDUART_API HidUartStatus HidUart_ReadLatch(HidUartDevice device, uint16_t *latchValue);
HIDUART_API HidUartStatus HidUart_WriteLatch(HidUartDevice device, uint16_t latchValue,
                                             uint16_t latchMask);

/* Part number and device version of the bridge. */
HIDUART_API HidUartStatus HidUart_GetPartNumber_T(HidUartDevice device, uint8_t *partNumber,
                                                  uint8_t *version);

/* --- Library ------------------------------------------------------------------------------- */

/* Version of this library; release is a build number. */
HIDUART_API HidUartStatus HidUart_GetLibraryVersion(uint8_t *major, uint8_t *minor, int *release);

/* Version of the HID layer underneath. */
HIDUART_API HidUartStatus HidUart_GetHidLibraryVersion(uint8_t *major, uint8_t *minor,
                                                       int *release);

HIDUART_API HidUartStatus HidUart_GetHidGuid(HidUartGuid *guid);

#ifdef __cplusplus
}
#endif

#endif
