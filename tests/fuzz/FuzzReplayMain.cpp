// Runs a fuzz target once over every file in the folders given, without
// libFuzzer: the suites replay the seeds this way with any compiler, so a
// seed that once showed a fault keeps being checked, under ASan and UBSan
// too. Fails when a folder holds no input.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  LLVMFuzzerInitialize(&argc, &argv);
  for (int i = 1; i < argc; ++i) {
    const QDir folder(QFile::decodeName(argv[i]));
    const QFileInfoList inputs = folder.entryInfoList(QDir::Files, QDir::Name);
    if (inputs.isEmpty()) {
      std::fprintf(stderr, "no input in %s\n", argv[i]);
      return 1;
    }
    for (const QFileInfo& input : inputs) {
      QFile file(input.filePath());
      if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(input.filePath()));
        return 1;
      }
      const QByteArray bytes = file.readAll();
      std::printf("%s\n", qPrintable(input.fileName()));
      std::fflush(stdout);
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    }
    std::printf("%lld inputs from %s\n", static_cast<long long>(inputs.size()), argv[i]);
  }
  return 0;
}
