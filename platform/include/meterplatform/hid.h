// SPDX-License-Identifier: MIT
/*
 * HID access of the MeterDesk platform layer: enumeration, report I/O and arrival/removal
 * monitoring. Plain C, no Qt; one instance per process (libMeterPlatform.so), so every library
 * in a process sees the same devices.
 *
 * The backend is chosen once per process from the environment variable METERDESK_HID:
 * "virtual" selects the in-process meter bench, unset or "linux" selects hidraw, "replay:FILE"
 * plays a capture file back at its pace and "replay-fast:FILE" as fast as the program asks; any
 * other value writes an error to stderr and the layer then shows no devices.
 *
 * METERDESK_CAPTURE=FILE (or mp_hid_capture_to) records every call of the layer with its
 * reports and results into FILE, above whichever backend is in use; docs/capture.md describes
 * the file.
 *
 * Reports always use this layout: byte 0 is the report ID (0 when the device uses no report
 * IDs), the report's data bytes follow. Report lengths are counted as Windows counts them: the
 * longest report of a kind plus one byte for the ID, also without report IDs (64 data bytes give
 * a length of 65).
 *
 * Texts are UTF-8 and zero-terminated; absent texts are empty.
 */
#ifndef METERPLATFORM_HID_H
#define METERPLATFORM_HID_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MP_HID_PATH_MAX 256
#define MP_HID_TEXT_MAX 256

/* Result codes. Zero and positive values are outcomes, negative ones are errors. */
enum mp_hid_status
{
    MP_HID_OK = 0,
    MP_HID_TIMEOUT = 1,          /* the time-out ended the call before a report came */
    MP_HID_CANCELLED = 2,        /* mp_hid_cancel ended the call */
    MP_HID_ERROR = -1,           /* the device refused or the call failed otherwise */
    MP_HID_ERROR_GONE = -2,      /* the device has been unplugged; the handle stays useless */
    MP_HID_ERROR_ARGUMENT = -3,  /* null pointer, buffer too small, report too long */
    MP_HID_ERROR_NOT_FOUND = -4, /* no present device has that path */
    MP_HID_ERROR_ACCESS = -5,    /* the device exists but this user may not open it */
    MP_HID_ERROR_NO_BACKEND = -6 /* METERDESK_HID named no known backend */
};

/* One present HID interface. */
typedef struct mp_hid_info
{
    char path[MP_HID_PATH_MAX];        /* the name to open it by */
    char description[MP_HID_TEXT_MAX]; /* device description */
    char hardware_id[MP_HID_TEXT_MAX]; /* "HID\VID_1A86&PID_E429&REV_0100", upper-case hex */
    char physical_object_name[MP_HID_TEXT_MAX]; /* where the device sits on the bus */
    char enumerator_name[MP_HID_TEXT_MAX];      /* the bus that found it, "HID" */
    char manufacturer[MP_HID_TEXT_MAX];
    char product[MP_HID_TEXT_MAX];
    char serial_number[MP_HID_TEXT_MAX];
    char indexed_string1[MP_HID_TEXT_MAX]; /* string descriptor number 1 */
    uint16_t vendor_id;
    uint16_t product_id;
    uint16_t release_number; /* bcdDevice */
    uint16_t input_report_length;
    uint16_t output_report_length;
    uint16_t feature_report_length;
} mp_hid_info;

typedef struct mp_hid_device mp_hid_device;
typedef struct mp_hid_monitor mp_hid_monitor;

/*
 * Records the layer's traffic into the file at path, like METERDESK_CAPTURE (which it
 * overrides). Takes effect only before the first other call of this layer; later it writes why
 * to stderr and returns MP_HID_ERROR. A file that cannot be made is reported on stderr when the
 * layer starts, which then goes on without capture.
 */
int mp_hid_capture_to(const char *path);

/*
 * 1 when the layer's traffic is being captured (the layer starts if it has not); 0 also once a
 * line could not be written (a full disk), which stderr has reported.
 */
int mp_hid_capturing(void);

/* Name of the backend in use: "virtual", "linux", "replay" or "none". */
const char *mp_hid_backend_name(void);

/*
 * Lists the present HID interfaces that this process can open. Returns an array to free with
 * mp_hid_free_enumeration and writes its length to *count; returns NULL with *count 0 when there
 * are none (or on failure).
 */
mp_hid_info *mp_hid_enumerate(size_t *count);
void mp_hid_free_enumeration(mp_hid_info *infos);

/*
 * Finds HID nodes of the given vendor and product ID that exist but this user may not open.
 * Writes up to capacity paths into paths and returns how many such nodes exist.
 */
size_t mp_hid_find_inaccessible(uint16_t vendor_id, uint16_t product_id,
                                char (*paths)[MP_HID_PATH_MAX], size_t capacity);

/*
 * Opens a path for shared reading and writing; the path is matched case-insensitively. Returns
 * NULL on failure with the reason in *status when status is not NULL.
 */
mp_hid_device *mp_hid_open(const char *path, int *status);

/*
 * Ends pending I/O, waits until every call on the handle has returned, then frees it. No call
 * may start on the handle once mp_hid_close has begun.
 */
void mp_hid_close(mp_hid_device *device);

/* The record of an open device, as it was at open time. */
int mp_hid_get_info(mp_hid_device *device, mp_hid_info *info);

/*
 * Reads one input report from the interrupt pipe. timeout_ms < 0 waits until a report comes,
 * the call is cancelled or the device goes. On MP_HID_OK *length holds the report's byte count
 * (byte 0 the report ID); a report longer than capacity is cut to capacity. On anything else
 * *length is 0.
 */
int mp_hid_read(mp_hid_device *device, uint8_t *buffer, size_t capacity, int timeout_ms,
                size_t *length);

/*
 * Writes one output report on the interrupt pipe; data[0] is the report ID. A report shorter
 * than the device's output report is padded with zeros; a longer one is refused.
 */
int mp_hid_write(mp_hid_device *device, const uint8_t *data, size_t length, int timeout_ms);

/* Ends the reads and writes pending on the handle from any thread; they return MP_HID_CANCELLED. */
void mp_hid_cancel(mp_hid_device *device);

/* Control pipe. For the get calls buffer[0] names the report ID on entry. */
int mp_hid_set_output_report(mp_hid_device *device, const uint8_t *data, size_t length);
int mp_hid_get_input_report(mp_hid_device *device, uint8_t *buffer, size_t capacity,
                            size_t *length);
int mp_hid_get_feature_report(mp_hid_device *device, uint8_t *buffer, size_t capacity,
                              size_t *length);
int mp_hid_set_feature_report(mp_hid_device *device, const uint8_t *data, size_t length);

/* Arrival and removal of HID interfaces. */
enum mp_hid_event_kind
{
    MP_HID_ARRIVAL = 1,
    MP_HID_REMOVAL = 2
};

typedef struct mp_hid_event
{
    int kind;                   /* mp_hid_event_kind */
    char path[MP_HID_PATH_MAX]; /* the interface path */
    mp_hid_info info;           /* arrival: the new record; removal: the record as last seen */
} mp_hid_event;

/* Returns NULL when no monitor can be had. Events are counted from the moment of opening. */
mp_hid_monitor *mp_hid_monitor_open(void);
void mp_hid_monitor_close(mp_hid_monitor *monitor);

/* A file descriptor that polls readable while events wait; owned by the monitor. */
int mp_hid_monitor_fd(mp_hid_monitor *monitor);

/* Takes the next waiting event: 1 when one was taken, 0 when none waits, negative on error. */
int mp_hid_monitor_next(mp_hid_monitor *monitor, mp_hid_event *event);

#ifdef __cplusplus
}
#endif

#endif
