/*
 * Walks a volume box by box, remembering where the current fragment began, until the boxes reach
 * the file's end or the end falls inside one. In an mdat right behind its moof, the moof and the
 * mdat header are rewritten in place for the samples that are whole; where that cannot be done,
 * the file is shortened. RepairMp4Set does this volume by volume and turns each outcome into a
 * message. It stops at the first failure, and volumes mended before that stay mended.
 */
#include "cli/mp4_repair.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/command_line.h"
#include "media/iso_boxes.h"
#include "pack/mp4_fragment_cut.h"
#include "pack/mp4_split.h"

namespace {

namespace fs = std::filesystem;

// Boxes that may stand ahead of a moof and belong to its fragment, so a cut has to take them
// along.
bool IsFragmentLead(uint32_t type) {
  return type == IsoType("styp") || type == IsoType("sidx") || type == IsoType("ssix") || type == IsoType("prft") ||
         type == IsoType("emsg");
}

// Answers fewer bytes than asked for when the file ends first, so callers compare the size. The
// stream's state is cleared because an earlier short read would make the seek fail.
std::vector<uint8_t> ReadAt(std::fstream &file, uint64_t at, size_t length) {
  std::vector<uint8_t> bytes(length);
  file.clear();
  file.seekg(static_cast<std::streamoff>(at));
  file.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(length));
  bytes.resize(static_cast<size_t>(file.gcount()));
  return bytes;
}

// What mending one volume did.
enum class Mended { kFinished, kTrimmed, kCut, kFailed };

Mended MendVolume(const std::string &name, uint32_t *samples, uint64_t *cutBytes) {
  // Opening for both reading and writing keeps the contents and fails when the file does not
  // exist.
  std::fstream file(name, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(0, std::ios::end);
  if (!file.good()) return Mended::kFailed;
  const uint64_t size = static_cast<uint64_t>(file.tellg());
  IsoMovie movie;
  uint64_t pos = 0;
  uint64_t fragmentStart = 0;  // the first box of the fragment being walked
  // Set while leading boxes have been passed and their moof has not come, so `fragmentStart` stays
  // at the first of them.
  bool leadOpen = false;
  uint64_t moofAt = 0;
  IsoBoxHeader moof;
  bool moofOpen = false;  // a whole moof whose mdat has not come yet
  while (pos < size) {
    // 16 bytes hold the longest header: a 32-bit size, the type and a 64-bit size.
    const std::vector<uint8_t> head = ReadAt(file, pos, 16);
    IsoBoxHeader box;
    const IsoHeaderRead read = ReadIsoBoxHeader(head.data(), head.size(), &box);
    if (read == IsoHeaderRead::kBox && box.toEnd) return Mended::kFinished;  // it runs to the file's end
    // Compared with what is left of the file, since adding a huge 64-bit size to `pos` could wrap
    // round.
    if (read == IsoHeaderRead::kBox && box.size <= size - pos) {
      if (box.type == IsoType("moov") && box.size <= kMp4KeptBoxLimit) {
        const std::vector<uint8_t> body = ReadAt(file, pos + box.headerBytes, static_cast<size_t>(box.size - box.headerBytes));
        ReadIsoMovie(body.data(), body.size(), &movie);
      }
      if (IsFragmentLead(box.type)) {
        if (!leadOpen) fragmentStart = pos;
        leadOpen = true;
      } else if (box.type == IsoType("moof")) {
        // With styp at 5000, sidx at 5024 and moof at 5068, the fragment's start stays 5000; a
        // moof with nothing leading it starts its own.
        if (!leadOpen) fragmentStart = pos;
        leadOpen = false;
        moofOpen = true;
        moofAt = pos;
        moof = box;
      } else {
        // Any other whole box, the mdat above all, closes the fragment: a later cut no longer
        // reaches back over it.
        leadOpen = false;
        moofOpen = false;
      }
      pos += box.size;
      continue;
    }
    // Bytes that are no box (garbage the writer passed) are left as they are.
    if (read == IsoHeaderRead::kInvalid) return Mended::kFinished;
    // The file ends inside the box at `pos`.
    if (read == IsoHeaderRead::kBox && box.type == IsoType("mdat") && moofOpen && moofAt + moof.size == pos &&
        moof.size <= kMp4KeptBoxLimit) {
      std::vector<uint8_t> moofBytes = ReadAt(file, moofAt, static_cast<size_t>(moof.size));
      // The header keeps the length it has in the file. As the moof's buffer keeps its length too,
      // and the mdat follows it directly, the two writes below land exactly on the old bytes and
      // move no sample data.
      std::vector<uint8_t> mdatHeader(head.begin(), head.begin() + box.headerBytes);
      CMp4FragmentCut cut;
      if (moofBytes.size() == moof.size && cut.Read(moofBytes.data(), moofBytes.size(), moofAt, box, pos, movie) &&
          cut.Trim(size, moofBytes.data(), mdatHeader.data(), samples)) {
        // Reading the moof may have left the stream in a failed state, and then the writes would
        // do nothing.
        file.clear();
        file.seekp(static_cast<std::streamoff>(moofAt));
        file.write(reinterpret_cast<const char *>(moofBytes.data()), static_cast<std::streamsize>(moofBytes.size()));
        file.write(reinterpret_cast<const char *>(mdatHeader.data()), static_cast<std::streamsize>(mdatHeader.size()));
        file.flush();
        return file.good() ? Mended::kTrimmed : Mended::kFailed;
      }
    }
    // Nothing of the fragment plays: it is cut off.
    const uint64_t keep = (leadOpen || moofOpen) ? fragmentStart : pos;
    // An open fragment goes from its first box on; otherwise only the broken box goes. In a file
    // of 9000 bytes with a moof at 6000 and its mdat cut short, 6000 bytes are kept and 3000
    // reported as cut.
    file.close();
    std::error_code error;
    fs::resize_file(name, static_cast<uintmax_t>(keep), error);
    *cutBytes = size - keep;
    return error ? Mended::kFailed : Mended::kCut;
  }
  // A moof whose mdat never came, or leading boxes alone, end the file.
  if (!leadOpen && !moofOpen) return Mended::kFinished;
  // The boxes fit the file exactly here, but the last fragment has no data, so it goes back to its
  // first box.
  file.close();
  std::error_code error;
  fs::resize_file(name, static_cast<uintmax_t>(fragmentStart), error);
  *cutBytes = size - fragmentStart;
  return error ? Mended::kFailed : Mended::kCut;
}

}  // namespace

int RepairMp4Set(const std::vector<VolumeEntry> &volumes, FILE *err) {
  size_t mended = 0;
  for (const VolumeEntry &volume : volumes) {
    uint32_t samples = 0;
    uint64_t cut = 0;
    switch (MendVolume(volume.file, &samples, &cut)) {
      case Mended::kFailed:
        std::fprintf(err, "tavwrite: cannot mend %s\n", volume.file.c_str());
        return kExitFailure;
      case Mended::kTrimmed:
        std::fprintf(err, "tavwrite: %s ended inside a fragment: its %u whole samples kept\n", volume.file.c_str(),
                     samples);
        ++mended;
        break;
      case Mended::kCut:
        std::fprintf(err, "tavwrite: %s ended inside a fragment: cut back to its last whole fragment (%llu bytes)\n",
                     volume.file.c_str(), static_cast<unsigned long long>(cut));
        ++mended;
        break;
      case Mended::kFinished:
        break;
    }
  }
  if (mended == 0) {
    // The first volume's name stands for the set, so `volumes` must not be empty.
    std::fprintf(err, "tavwrite: %s is finished already; nothing was changed\n", volumes.front().file.c_str());
  } else {
    std::fprintf(err, "tavwrite: %zu of %zu volumes mended in place\n", mended, volumes.size());
  }
  return kExitSuccess;
}
