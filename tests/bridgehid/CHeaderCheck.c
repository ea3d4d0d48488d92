/* SPDX-License-Identifier: MIT */
/* The public header as a plain C program sees it, linked against the library. */
#include <ZarnikDLL.h>

#include <stdio.h>
#include <string.h>

int main(void)
{
    ZarnikGuid guid;
    const uint8_t tail[8] = {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30};
    char path[8];

    if (ZarnikDllInt() != 1)
        return 1;
    ZarnikGetHidGuid(&guid);
    if (guid.data1 != 0x4D1E55B2u || guid.data2 != 0xF16F || guid.data3 != 0x11CF ||
        memcmp(guid.data4, tail, sizeof tail) != 0) {
        fprintf(stderr, "wrong HID class GUID\n");
        return 1;
    }
    if (ZarnikOpenDevicePath("/dev/no/such/hidraw") != ZARNIK_INVALID_HANDLE)
        return 1;
    /* No interface has this index. */
    if (ZarnikGetDevicePath(100000u, path, sizeof path) != 0 ||
        ZarnikLastError() != ZARNIK_ERROR_NO_MORE_ITEMS) {
        fprintf(stderr, "last error %d\n", ZarnikLastError());
        return 1;
    }
    return 0;
}
