/*
 * Walks the input and each volume into stream tallies, then reduces the two sides to a pass or
 * fail and a text report. JudgeSet fills a SetVerdict from scratch; the const methods and
 * FormatVerdict derive everything else from it on demand, so their answers hold only once JudgeSet
 * has returned true. ListVolumeFiles supplies the ordered file list that JudgeSet expects.
 */
#include "tests/e2e/judge/set_verdict.h"

#include <filesystem>
#include <set>
#include <sstream>

#include "extfile/extended_file.h"
#include "extfile/volume_name.h"

int SetVerdict::OverBoundary() const {
  int count = 0;
  for (const VolumeFacts &v : volumes) count += v.overBoundary ? 1 : 0;
  return count;
}

bool SetVerdict::PayloadEqual() const {
  // An input without streams fails, so finding nothing on both sides does not count as equal. With
  // equal map sizes, finding every input name in the output also rules out an extra output stream.
  if (input.size() != output.size() || input.empty()) return false;
  for (const auto &[name, tally] : input) {
    auto found = output.find(name);
    if (found == output.end() || !tally.SamePayload(found->second)) return false;
  }
  return true;
}

bool SetVerdict::WholePackets() const {
  for (const VolumeFacts &v : volumes) {
    if (!v.facts.wholePackets) return false;
  }
  return true;
}

bool SetVerdict::Passes() const {
  bool transport = container == Container::kTransport188 || container == Container::kTransport192;
  // Whole packets count only for the two transport containers; for the others the flag is ignored.
  return OverBoundary() == 0 && PayloadEqual() && (!transport || WholePackets());
}

std::vector<std::string> ListVolumeFiles(const std::string &firstVolume) {
  VolumeSetName set;
  ParseVolumeName(firstVolume, set);
  std::vector<std::string> files;
  for (int32_t index = 0; index < kMaximumVolumes; ++index) {
    std::string name = MakeVolumeName(set, index);
    std::error_code ignored;
    // The set ends at the first gap: with volumes 1, 2 and 4 on disk, only 1 and 2 are listed. The
    // error_code overload makes a failed lookup count as a missing file instead of throwing.
    if (!std::filesystem::is_regular_file(name, ignored)) break;
    files.push_back(name);
  }
  return files;
}

bool JudgeSet(Container container, const std::string &input, const std::vector<std::string> &volumes,
              uint64_t boundary, SetVerdict &verdict, std::string &error) {
  verdict = SetVerdict();
  verdict.container = container;
  verdict.boundary = boundary;
  if (volumes.empty()) {
    error = "no volume";
    return false;
  }
  ByteSource in(input);
  if (!in.Good()) {
    error = "cannot read " + input;
    return false;
  }
  verdict.inputSize = in.Size();
  verdict.inputFacts = MakePayloadWalk(container)->Walk(in, verdict.input);
  // One walk serves all volumes because a PES packet may continue from one file into the next, so
  // the files must come in set order. It is separate from the input's walk, whose state must not
  // carry over.
  std::unique_ptr<PayloadWalk> walk = MakePayloadWalk(container);
  for (const std::string &file : volumes) {
    ByteSource source(file);
    if (!source.Good()) {
      error = "cannot read " + file;
      return false;
    }
    VolumeFacts facts;
    facts.file = file;
    facts.size = source.Size();
    // A volume of exactly the boundary size is still within it.
    facts.overBoundary = facts.size > boundary;
    facts.facts = walk->Walk(source, verdict.output);
    verdict.volumes.push_back(facts);
  }
  return true;
}

std::string FormatVerdict(const SetVerdict &v) {
  std::ostringstream out;
  bool transport = v.container == Container::kTransport188 || v.container == Container::kTransport192;
  out << "boundary=" << v.boundary << "\n";
  out << "input_bytes=" << v.inputSize << " input_junk_bytes=" << v.inputFacts.junkBytes
      << " input_truncated_units=" << v.inputFacts.truncatedUnits << "\n";
  out << "volumes=" << v.volumes.size() << "\n";
  for (size_t i = 0; i < v.volumes.size(); ++i) {
    const VolumeFacts &f = v.volumes[i];
    out << "volume=" << i + 1 << " size=" << f.size << " over_boundary=" << (f.overBoundary ? 1 : 0)
        << " junk_bytes=" << f.facts.junkBytes << " truncated_units=" << f.facts.truncatedUnits;
    if (transport) out << " whole_packets=" << (f.facts.wholePackets ? 1 : 0);
    out << " file=" << f.file << "\n";
  }
  // The union of both sides' names, so a stream lost or added by the split still gets a line.
  std::set<std::string> names;
  for (const auto &entry : v.input) names.insert(entry.first);
  for (const auto &entry : v.output) names.insert(entry.first);
  for (const std::string &name : names) {
    StreamTally none;
    auto in = v.input.find(name);
    auto out2 = v.output.find(name);
    const StreamTally &a = in == v.input.end() ? none : in->second;
    const StreamTally &b = out2 == v.output.end() ? none : out2->second;
    // Both sides must have the stream: the zero tally printed for a missing one would otherwise
    // match a stream that carried no bytes.
    bool equal = in != v.input.end() && out2 != v.output.end() && a.SamePayload(b);
    out << "stream=" << name << " payload_equal=" << (equal ? 1 : 0) << " input_bytes=" << a.bytes
        << " output_bytes=" << b.bytes << " input_units=" << a.units << " output_units=" << b.units << "\n";
  }
  out << "over_boundary=" << v.OverBoundary() << "\n";
  out << "payload_equal=" << (v.PayloadEqual() ? 1 : 0) << "\n";
  if (transport) out << "whole_packets=" << (v.WholePackets() ? 1 : 0) << "\n";
  out << "verdict=" << (v.Passes() ? "pass" : "fail") << "\n";
  return out.str();
}
