#pragma once

#include "extract/ArrivingArchive.h"
#include "net/ArrivingParts.h"

#include <memory>

namespace solvane {

// The bytes of an archive in transfer (its part files, then the joined file)
// as the unpacking reads them.
class ArrivingDownload final : public ArrivingBytes {
public:
  explicit ArrivingDownload(std::shared_ptr<ArrivingParts> parts) : parts_(std::move(parts)) {}

  qint64 Size() const override { return parts_->Size(); }
  qint64 AvailableAt(qint64 offset) const override { return parts_->AvailableAt(offset); }
  qint64 ReadAt(qint64 offset, char* data, qint64 length) override { return parts_->ReadAt(offset, data, length); }
  void SetListener(std::function<void()> listener) override { parts_->SetListener(std::move(listener)); }

private:
  std::shared_ptr<ArrivingParts> parts_;
};

} // namespace solvane
