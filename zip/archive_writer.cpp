/*
 * Drives the packing of one entry through the caller's append and rewrite callbacks. `entry`
 * carries the state: placeholders for the first header, then the deflate's results for the final
 * one. Both headers must have equal length, as the second overwrites the first.
 */
#include "zip/archive_writer.h"

namespace tavrin::zip {

ArchiveOutcome WriteArchive(Entry& entry, std::uint64_t expected_length, const ReadInput& read,
                            const ArchiveOutput& out, const DeflateOptions& options) {
  // Fixed before the first header, because the Zip64 field adds 20 bytes that could not be
  // inserted once data follows.
  entry.zip64_local = expected_length >= kZip64LocalFrom;
  entry.method = kMethodDeflated;
  entry.crc32 = 0;
  entry.compressed_size = entry.uncompressed_size = 0;
  std::string header;
  LocalHeader(entry, &header);
  auto bytes = [](const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
  };
  if (!out.append(bytes(header), header.size())) return ArchiveOutcome::kWriteFailed;

  const DeflateResult d = DeflateInParallel(read, out.append, options);
  switch (d.outcome) {
    case DeflateResult::Outcome::kDone:
      break;
    case DeflateResult::Outcome::kReadFailed:
      return ArchiveOutcome::kReadFailed;
    case DeflateResult::Outcome::kWriteFailed:
      return ArchiveOutcome::kWriteFailed;
    case DeflateResult::Outcome::kOutOfMemory:
      return ArchiveOutcome::kOutOfMemory;
    case DeflateResult::Outcome::kDeflateFailed:
      return ArchiveOutcome::kDeflateFailed;
  }
  entry.method = d.stored ? kMethodStored : kMethodDeflated;
  entry.crc32 = d.crc32;
  entry.uncompressed_size = d.input_bytes;
  entry.compressed_size = d.output_bytes;
  std::string final_header;
  // Refuses when a size reached the Zip64 limit without that field reserved.
  if (!LocalHeader(entry, &final_header)) return ArchiveOutcome::kGrewPastLimit;

  // A 44-byte header and 100 bytes of data put the directory at offset 144.
  const std::string central = CentralDirectory(entry, header.size() + d.output_bytes);
  if (!out.append(bytes(central), central.size())) return ArchiveOutcome::kWriteFailed;
  if (!out.rewrite_start(final_header)) return ArchiveOutcome::kWriteFailed;
  return ArchiveOutcome::kDone;
}

}  // namespace tavrin::zip
