// SPDX-License-Identifier: MIT
// The readers of recordings on any file: the CSV import and the journal's reader, which a
// crash, a full disk or a hand-made file feed with anything.
#include "RecordImport.h"
#include "RecordJournal.h"
#include "RecordStore.h"

#include "FuzzInput.h"

#include <QCoreApplication>

#include <cstdlib>

namespace {
QString s_path;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    s_path = fuzzInputPath(QStringLiteral("recording.csv"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    writeFuzzInput(s_path, data, size);
    RecordImport importer;
    const RecordImport::Result result = importer.read(s_path);
    // Refused with a line, or read whole; never both.
    if (result == RecordImport::Failed && importer.takeRecords().size() != 0)
        std::abort();
    if (result == RecordImport::Read && importer.errorLine() != 0)
        std::abort();

    RecordStore loaded;
    const bool readable = RecordJournal::isReadable(s_path);
    if (RecordJournal::load(s_path, &loaded, {}) != readable)
        std::abort();
    // Only readings of the clock's times.
    for (int i = 0; i < loaded.size(); ++i) {
        if (loaded.row(i).msecs() < Q_INT64_C(946684800000))
            std::abort();
    }
    return 0;
}
