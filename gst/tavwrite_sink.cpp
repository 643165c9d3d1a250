#include "gst/tavwrite_sink.h"


#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "gst/caps_format.h"
#include "gst/format_probe.h"
#include "gst/sink_session.h"
#include "gst/stream_format_enum.h"
#include "gst/volume_messages.h"
#include "host/input_format.h"
#include "host/mp4_input.h"
#include "media/iso_boxes.h"
#include "media/stream_format.h"
#include "pack/split_warnings.h"

GST_DEBUG_CATEGORY_STATIC(tav_write_sink_debug);
#define GST_CAT_DEFAULT tav_write_sink_debug

struct _TavWriteSink {
  GstBaseSink parent;

  // Settings, under the object lock.
  std::string *location;
  gint64 maxSizeBytes;
  guint64 maxSizeTime;
  std::optional<bool> *extendedAccess;
  gint streamFormat;  // the code, 0 auto
  std::string *registryBase;

  // What readers of volume-count and current-location see, under the
  // object lock.
  guint volumeCount;
  // Cleared when the next recording starts, not when one stops, so the last name and count stay
  // readable afterwards.
  std::string *currentLocation;

  // The recording, on the streaming thread (and start/stop).
  CSinkSession *session;
  DWORD formatOverride;
  // The caps named no format: the first bytes are held until they tell it.
  CFormatProbe *probe;
  bool capsRefused;  // the refusal of MP4 caps is posted once
  // MP4 caps: the multiplexer is told the stream cannot seek, so that it
  // does not go back into the first volume to rewrite its movie header.
  bool appendOnly;
  bool closedPosted;
  // The closed messages (each as its volume closes).
  CVolumeMessages *messages;
  // split-now and split-after requests not yet handed to the writer
  // (atomic: the signals come from any thread).
  gint splitRequests;
};

G_DEFINE_TYPE(TavWriteSink, tav_write_sink, GST_TYPE_BASE_SINK)

namespace {

enum {
  kPropLocation = 1,
  kPropMaxSizeBytes,
  kPropExtendedAccess,
  kPropStreamFormat,
  kPropRegistryBase,
  kPropVolumeCount,
  kPropCurrentLocation,
  kPropMaxSizeTime,
};

enum { kSignalSplitNow, kSignalSplitAfter, kSignals };
guint signals[kSignals];

// Linking accepts anything; unusable caps are turned down later, in SetCaps.
GstStaticPadTemplate sinkTemplate = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

TavWriteSink *Self(gpointer object) { return reinterpret_cast<TavWriteSink *>(object); }

void ReportClosedVolumes(TavWriteSink *sink);

// Ends the stream at once, so what reached the disk is closed as valid
// volumes, then posts their closed messages and the error.
void PostError(TavWriteSink *sink, const SinkFailure &failure) {
  // Reported already.
  if (failure.text.empty()) return;
  // Abort must come before the report, which reads file sizes from disk. The session object itself
  // stays until EndSession deletes it.
  if (sink->session != nullptr) {
    sink->session->Abort();
    ReportClosedVolumes(sink);
  }
  // The details carry the system's code and the bytes on disk.
  const guint code = static_cast<guint>(failure.result);
  // Counted before Abort closed the volumes, so it may differ from the sum of the sizes in the
  // closed messages.
  const gint64 written = failure.bytesOnDisk;
  // A full disk gets its own error code, so an application can tell it from other write failures
  // without reading the text.
  if (failure.diskFull) {
    GST_ELEMENT_ERROR_WITH_DETAILS(sink, RESOURCE, NO_SPACE_LEFT, ("%s", failure.text.c_str()), ("code 0x%08X", code),
                                   ("hresult", G_TYPE_UINT, code, "bytes-written", G_TYPE_INT64, written,
                                    nullptr));
  } else {
    GST_ELEMENT_ERROR_WITH_DETAILS(sink, RESOURCE, WRITE, ("%s", failure.text.c_str()), ("code 0x%08X", code),
                                   ("hresult", G_TYPE_UINT, code, "bytes-written", G_TYPE_INT64, written,
                                    nullptr));
  }
}

// Posts tavwrite-volume-opened for the volumes the writer opened since the
// last call and updates the read-only properties; then a warning message
// for each of the writer's warnings.
void ReportOpenedVolumes(TavWriteSink *sink) {
  CSinkSession *session = sink->session;
  if (session == nullptr) return;
  for (size_t index : session->TakeOpenedVolumes()) {
    const std::string &name = session->Volumes()[index];
    GST_OBJECT_LOCK(sink);
    sink->volumeCount = static_cast<guint>(index + 1);
    *sink->currentLocation = name;
    GST_OBJECT_UNLOCK(sink);
    GST_INFO_OBJECT(sink, "volume %u opened: %s", static_cast<unsigned>(index), name.c_str());
    GstStructure *structure = gst_structure_new("tavwrite-volume-opened", "location", G_TYPE_STRING, name.c_str(),
                                                "index", G_TYPE_UINT, static_cast<guint>(index), nullptr);
    gst_element_post_message(GST_ELEMENT(sink), gst_message_new_element(GST_OBJECT(sink), structure));
    g_object_notify(G_OBJECT(sink), "volume-count");
    g_object_notify(G_OBJECT(sink), "current-location");
    // A new volume closes the one before it.
    CVolumeMessages *messages = sink->messages;
    if (!messages->AtTheEnd()) {
      while (messages->Posted() < index) {
        messages->PostClosed(GST_ELEMENT(sink), messages->Posted(), session->Volumes()[messages->Posted()]);
      }
    }
  }
  // The writer's warnings, after the volumes they name: a warning message
  // each, the volume's file and the kind's stable name in its details.
  for (const SinkWarning &warning : session->TakeWarnings()) {
    GST_ELEMENT_WARNING_WITH_DETAILS(sink, STREAM, FORMAT, ("%s", warning.warning.text.c_str()), (nullptr),
                                     ("location", G_TYPE_STRING, warning.location.c_str(), "kind", G_TYPE_STRING,
                                      SplitWarningKindName(warning.warning.kind), "kind-number", G_TYPE_UINT,
                                      static_cast<guint>(warning.warning.kind), nullptr));
  }
}

// The stream has ended: tavwrite-volume-closed for every volume not told
// of yet (the last; every AVI volume).
void ReportClosedVolumes(TavWriteSink *sink) {
  CSinkSession *session = sink->session;
  if (session == nullptr || !session->Started() || sink->closedPosted) return;
  sink->closedPosted = true;
  ReportOpenedVolumes(sink);
  const std::vector<std::string> &volumes = session->Volumes();
  CVolumeMessages *messages = sink->messages;
  while (messages->Posted() < volumes.size()) {
    messages->PostClosed(GST_ELEMENT(sink), messages->Posted(), volumes[messages->Posted()]);
  }
}

// Hands the split requests that came since the last buffer to the writer.
bool TakeSplitRequests(TavWriteSink *sink) {
  if (g_atomic_int_and(&sink->splitRequests, 0) == 0) return true;
  SinkFailure failure;
  if (sink->session->RequestSplit(failure)) return true;
  PostError(sink, failure);
  return false;
}

void RequestSplit(TavWriteSink *sink) {
  GST_INFO_OBJECT(sink, "a new volume is asked for");
  g_atomic_int_set(&sink->splitRequests, 1);
}

// Used by both Stop and Finalize; the null pointer left behind turns a second call into a no-op.
// The report needs the session's volume list, so it comes before the delete. After a normal EOS it
// posts nothing, because closedPosted is already set.
void EndSession(TavWriteSink *sink) {
  if (sink->session == nullptr) return;
  sink->session->Abort();
  ReportClosedVolumes(sink);
  delete sink->session;
  sink->session = nullptr;
}

gboolean Start(GstBaseSink *base) {
  TavWriteSink *sink = Self(base);
  SinkSettings settings;
  GST_OBJECT_LOCK(sink);
  settings.location = *sink->location;
  settings.maxSizeBytes = sink->maxSizeBytes;
  settings.maxSizeTime = static_cast<int64_t>(sink->maxSizeTime);
  settings.extendedAccess = *sink->extendedAccess;
  if (!sink->registryBase->empty()) settings.registryBase = *sink->registryBase;
  sink->formatOverride = static_cast<DWORD>(sink->streamFormat);
  sink->volumeCount = 0;
  sink->currentLocation->clear();
  GST_OBJECT_UNLOCK(sink);

  if (settings.location.empty()) {
    GST_ELEMENT_ERROR(sink, RESOURCE, NOT_FOUND, ("No location set for tavwritesink"), (nullptr));
    return FALSE;
  }
  sink->closedPosted = false;
  sink->capsRefused = false;
  sink->appendOnly = false;
  sink->probe->Clear();
  sink->session = new CSinkSession();
  SinkFailure failure;
  if (!sink->session->Prepare(settings, failure)) {
    GST_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE, ("%s", failure.text.c_str()),
                      ("code 0x%08X", static_cast<unsigned>(failure.result)));
    delete sink->session;
    sink->session = nullptr;
    return FALSE;
  }
  return TRUE;
}

gboolean Stop(GstBaseSink *base) {
  TavWriteSink *sink = Self(base);
  EndSession(sink);
  sink->probe->Clear();
  return TRUE;
}

// Start runs here, before the base class's change: a refused start has
// posted its own error, and the base class would post a second, generic
// one ("state change failed") for the same cause.
GstStateChangeReturn ChangeState(GstElement *element, GstStateChange transition) {
  GstBaseSink *base = GST_BASE_SINK(element);
  const bool starting = transition == GST_STATE_CHANGE_NULL_TO_READY;
  if (starting && !Start(base)) return GST_STATE_CHANGE_FAILURE;
  const GstStateChangeReturn result =
      GST_ELEMENT_CLASS(tav_write_sink_parent_class)->change_state(element, transition);
  if (starting && result == GST_STATE_CHANGE_FAILURE) Stop(base);
  return result;
}

// Starts the session with `code`: the writer is made and the output named
// only now, once the format is known.
bool StartSession(TavWriteSink *sink, DWORD code) {
  CSinkSession *session = sink->session;
  SinkFailure failure;
  if (!session->Start(code, failure)) {
    GST_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE, ("%s", failure.text.c_str()),
                      ("code 0x%08X", static_cast<unsigned>(failure.result)));
    return false;
  }
  GST_INFO_OBJECT(sink, "writing stream format 0x%04X to %s", static_cast<unsigned>(code),
                  session->Location().c_str());
  sink->messages->Reset(TimedFamilyOf(code));
  ReportOpenedVolumes(sink);
  return true;
}

GstFlowReturn WriteBytes(TavWriteSink *sink, const uint8_t *data, size_t size) {
  SinkFailure failure;
  bool written = sink->session->Write(data, size, failure);
  ReportOpenedVolumes(sink);
  if (!written) {
    PostError(sink, failure);
    return GST_FLOW_ERROR;
  }
  return GST_FLOW_OK;
}

// Starts with `code`, else the format the held bytes show, and writes the
// bytes held. A stream no format fits is refused before any file exists.
GstFlowReturn StartFromHeldBytes(TavWriteSink *sink, DWORD code) {
  if (code == 0) {
    const InputFormat *format = sink->probe->Detect();
    if (format == nullptr) {
      GST_ELEMENT_ERROR(sink, STREAM, FORMAT,
                        ("The stream's first bytes show no format tavwrite writes; set stream-format to one of: %s",
                         InputFormatNames().c_str()),
                        ("%zu bytes looked at", sink->probe->Bytes().size()));
      return GST_FLOW_NOT_NEGOTIATED;
    }
    GST_INFO_OBJECT(sink, "the first bytes show %s", format->name);
    code = format->code;
  }
  if (code == kFormatFragmentedMp4) {
    // The element never knows the stream's size: only fragmented MP4 goes.
    const std::vector<uint8_t> &held = sink->probe->Bytes();
    const std::string refusal = Mp4InputRefusal(held.data(), held.size(), -1, 0);
    if (!refusal.empty()) {
      GST_ELEMENT_ERROR(sink, STREAM, FORMAT, ("%s", refusal.c_str()),
                        ("code 0x%08X; %zu bytes looked at", static_cast<unsigned>(kMp4NotFragmented), held.size()));
      return GST_FLOW_NOT_NEGOTIATED;
    }
  }
  if (!StartSession(sink, code)) return GST_FLOW_ERROR;
  GstFlowReturn flow = GST_FLOW_OK;
  if (!sink->probe->Empty()) flow = WriteBytes(sink, sink->probe->Bytes().data(), sink->probe->Bytes().size());
  sink->probe->Clear();
  return flow;
}

gboolean SetCaps(GstBaseSink *base, GstCaps *caps) {
  TavWriteSink *sink = Self(base);
  CSinkSession *session = sink->session;
  if (session == nullptr) return FALSE;
  const CapsFormat format = FormatOfCaps(caps);
  if (format.code == kFormatFragmentedMp4) sink->appendOnly = true;
  if (format.kind == CapsKind::kNotCuttable) {
    if (!sink->capsRefused) {
      GST_ELEMENT_ERROR(sink, STREAM, FORMAT, ("%s", NotCuttableAdvice()), ("caps %" GST_PTR_FORMAT, caps));
    }
    sink->capsRefused = true;
    return FALSE;
  }
  if (format.code == kFormatFragmentedMp4 && sink->formatOverride != 0 &&
      sink->formatOverride != kFormatFragmentedMp4) {
    if (!sink->capsRefused) {
      GST_ELEMENT_ERROR(sink, STREAM, FORMAT,
                        ("MP4/MOV (video/quicktime) is written only as stream-format mp4 (fragmented MP4)"),
                        ("caps %" GST_PTR_FORMAT, caps));
    }
    sink->capsRefused = true;
    return FALSE;
  }
  if (session->Started()) {
    if (sink->formatOverride != 0 || format.kind == CapsKind::kBytes || format.code == session->Code()) return TRUE;
    GST_ELEMENT_ERROR(sink, CORE, NEGOTIATION, ("The stream format cannot change during a recording"),
                      ("caps %" GST_PTR_FORMAT, caps));
    return FALSE;
  }
  // stream-format wins over the caps; caps that name no format leave it to
  // the first bytes.
  // MP4 caps leave it to the first bytes too: they show whether the file is
  // fragmented, before any file is made.
  if (sink->formatOverride != 0 || format.kind == CapsKind::kBytes || format.code == kFormatFragmentedMp4) return TRUE;
  if (format.kind == CapsKind::kUnknown) {
    GST_ELEMENT_ERROR(sink, CORE, NEGOTIATION,
                      ("Cannot tell the stream format from the caps; set stream-format"),
                      ("caps %" GST_PTR_FORMAT, caps));
    return FALSE;
  }
  // Caps may come after the first buffers: those held go first.
  return StartFromHeldBytes(sink, format.code) == GST_FLOW_OK ? TRUE : FALSE;
}

GstFlowReturn Render(GstBaseSink *base, GstBuffer *buffer) {
  TavWriteSink *sink = Self(base);
  CSinkSession *session = sink->session;
  if (session == nullptr) return GST_FLOW_FLUSHING;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    GST_ELEMENT_ERROR(sink, RESOURCE, READ, ("Cannot read a buffer"), (nullptr));
    return GST_FLOW_ERROR;
  }
  GstFlowReturn flow = GST_FLOW_OK;
  if (session->Started()) {
    flow = TakeSplitRequests(sink) ? WriteBytes(sink, map.data, map.size) : GST_FLOW_ERROR;
  } else {
    const bool enough = sink->probe->Hold(map.data, map.size);
    // Named as MP4, the bytes are held until they show the movie's layout.
    const std::vector<uint8_t> &held = sink->probe->Bytes();
    const bool awaitsLayout = sink->formatOverride == kFormatFragmentedMp4 &&
                              IsoLayoutOf(held.data(), held.size()) == IsoLayout::kUndecided;
    if (enough || (sink->formatOverride != 0 && !awaitsLayout)) flow = StartFromHeldBytes(sink, sink->formatOverride);
  }
  gst_buffer_unmap(buffer, &map);
  return flow;
}

gboolean Event(GstBaseSink *base, GstEvent *event) {
  TavWriteSink *sink = Self(base);
  CSinkSession *session = sink->session;
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_SEGMENT: {
      const GstSegment *segment = nullptr;
      gst_event_parse_segment(event, &segment);
      // A byte segment is where the multiplexer's next bytes go; one that
      // moves away from the held bytes decides the format with them.
      if (segment->format == GST_FORMAT_BYTES && session != nullptr && !session->Started() &&
          !sink->probe->Empty() && segment->start != sink->probe->Bytes().size() &&
          StartFromHeldBytes(sink, sink->formatOverride) != GST_FLOW_OK) {
        gst_event_unref(event);
        return FALSE;
      }
      if (segment->format == GST_FORMAT_BYTES && session != nullptr && session->Started()) {
        SinkFailure failure;
        if (!session->MoveTo(static_cast<int64_t>(segment->start), failure)) {
          PostError(sink, failure);
          gst_event_unref(event);
          return FALSE;
        }
        ReportOpenedVolumes(sink);
      }
      break;
    }
    case GST_EVENT_EOS:
      // The volumes are final (AVI rebuilt) before the EOS message goes on.
      if (session != nullptr) {
        // A stream shorter than the bytes detection wants.
        if (!session->Started() && !sink->probe->Empty() &&
            StartFromHeldBytes(sink, sink->formatOverride) != GST_FLOW_OK) {
          gst_event_unref(event);
          return FALSE;
        }
        SinkFailure failure;
        bool finished = session->Finish(failure);
        ReportOpenedVolumes(sink);
        if (!finished) {
          PostError(sink, failure);
          gst_event_unref(event);
          return FALSE;
        }
        ReportClosedVolumes(sink);
      }
      break;
    default:
      break;
  }
  return GST_BASE_SINK_CLASS(tav_write_sink_parent_class)->event(base, event);
}

// Whether the stream coming is fragmented MP4 before its caps arrived: a
// queue (behind a tee, say) lets the muxer's seeking query pass ahead of its
// caps, so the caps upstream can produce are asked for instead.
bool UpstreamIsAppendOnly(GstBaseSink *base) {
  GstPad *pad = GST_BASE_SINK_PAD(base);
  GstCaps *current = gst_pad_get_current_caps(pad);
  if (current != nullptr) {
    gst_caps_unref(current);
    return false;
  }
  GstCaps *caps = gst_pad_peer_query_caps(pad, nullptr);
  if (caps == nullptr) return false;
  const bool appendOnly = gst_caps_get_size(caps) == 1 && FormatOfCaps(caps).code == kFormatFragmentedMp4;
  gst_caps_unref(caps);
  return appendOnly;
}

gboolean Query(GstBaseSink *base, GstQuery *query) {
  TavWriteSink *sink = Self(base);
  switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_SEEKING: {
      GstFormat format;
      gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
      // Positioned writes in bytes, across volumes; none into a fragmented
      // MP4, whose volumes each keep the movie header as it was first written.
      if (format == GST_FORMAT_BYTES && !sink->appendOnly && !UpstreamIsAppendOnly(base)) {
        gst_query_set_seeking(query, GST_FORMAT_BYTES, TRUE, 0, -1);
      } else {
        gst_query_set_seeking(query, format, FALSE, 0, -1);
      }
      return TRUE;
    }
    case GST_QUERY_POSITION: {
      GstFormat format;
      gst_query_parse_position(query, &format, nullptr);
      if (format == GST_FORMAT_BYTES || format == GST_FORMAT_DEFAULT) {
        gint64 position = sink->session != nullptr ? sink->session->Position() : 0;
        gst_query_set_position(query, GST_FORMAT_BYTES, position);
        return TRUE;
      }
      break;
    }
    case GST_QUERY_FORMATS:
      gst_query_set_formats(query, 2, GST_FORMAT_DEFAULT, GST_FORMAT_BYTES);
      return TRUE;
    default:
      break;
  }
  return GST_BASE_SINK_CLASS(tav_write_sink_parent_class)->query(base, query);
}

// Settings change only while the element does not record.
bool SettingsChangeable(TavWriteSink *sink, const char *name) {
  GstState state = GST_STATE(sink);
  // READY still qualifies because Start copies the settings on the way to PAUSED. A later change
  // would not reach the running recording.
  if (state == GST_STATE_NULL || state == GST_STATE_READY) return true;
  g_warning("tavwritesink: %s can only be changed in the NULL or READY state", name);
  return false;
}

void SetProperty(GObject *object, guint id, const GValue *value, GParamSpec *spec) {
  TavWriteSink *sink = Self(object);
  if (id != kPropVolumeCount && id != kPropCurrentLocation && !SettingsChangeable(sink, spec->name)) return;
  GST_OBJECT_LOCK(sink);
  switch (id) {
    case kPropLocation: {
      const char *text = g_value_get_string(value);
      *sink->location = text != nullptr ? text : "";
      break;
    }
    case kPropMaxSizeBytes:
      sink->maxSizeBytes = static_cast<gint64>(g_value_get_uint64(value));
      break;
    case kPropMaxSizeTime:
      sink->maxSizeTime = g_value_get_uint64(value);
      break;
    case kPropExtendedAccess:
      *sink->extendedAccess = g_value_get_boolean(value) != FALSE;
      break;
    case kPropStreamFormat:
      sink->streamFormat = g_value_get_enum(value);
      break;
    case kPropRegistryBase: {
      const char *text = g_value_get_string(value);
      *sink->registryBase = text != nullptr ? text : "";
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
      break;
  }
  GST_OBJECT_UNLOCK(sink);
}

void GetProperty(GObject *object, guint id, GValue *value, GParamSpec *spec) {
  TavWriteSink *sink = Self(object);
  GST_OBJECT_LOCK(sink);
  switch (id) {
    case kPropLocation:
      g_value_set_string(value, sink->location->empty() ? nullptr : sink->location->c_str());
      break;
    case kPropMaxSizeBytes:
      g_value_set_uint64(value, static_cast<guint64>(sink->maxSizeBytes));
      break;
    case kPropMaxSizeTime:
      g_value_set_uint64(value, sink->maxSizeTime);
      break;
    case kPropExtendedAccess:
      g_value_set_boolean(value, sink->extendedAccess->value_or(false));
      break;
    case kPropStreamFormat:
      g_value_set_enum(value, sink->streamFormat);
      break;
    case kPropRegistryBase:
      g_value_set_string(value, sink->registryBase->empty() ? nullptr : sink->registryBase->c_str());
      break;
    case kPropVolumeCount:
      g_value_set_uint(value, sink->volumeCount);
      break;
    case kPropCurrentLocation:
      g_value_set_string(value, sink->currentLocation->empty() ? nullptr : sink->currentLocation->c_str());
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
      break;
  }
  GST_OBJECT_UNLOCK(sink);
}

void Finalize(GObject *object) {
  TavWriteSink *sink = Self(object);
  EndSession(sink);
  delete sink->location;
  delete sink->extendedAccess;
  delete sink->probe;
  delete sink->registryBase;
  delete sink->currentLocation;
  delete sink->messages;
  G_OBJECT_CLASS(tav_write_sink_parent_class)->finalize(object);
}

}  // namespace

static void tav_write_sink_class_init(TavWriteSinkClass *klass) {
  GObjectClass *objectClass = G_OBJECT_CLASS(klass);
  GstElementClass *elementClass = GST_ELEMENT_CLASS(klass);
  GstBaseSinkClass *sinkClass = GST_BASE_SINK_CLASS(klass);
  GST_DEBUG_CATEGORY_INIT(tav_write_sink_debug, "tavwritesink", 0, "Tavwrite volume writer");

  objectClass->set_property = SetProperty;
  objectClass->get_property = GetProperty;
  objectClass->finalize = Finalize;
  const auto settable = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                 GST_PARAM_MUTABLE_READY);
  const auto readable = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      objectClass, kPropLocation,
      g_param_spec_string("location", "Location",
                          "The first volume's file (no default: it must be set); later volumes are named "
                          "name.-vol-02.ext, name.-vol-03.ext, ... Its directory must exist (a missing one is an "
                          "error, as with filesink), and an older set of the same name is replaced. Nothing is "
                          "made before the stream's format is known",
                          nullptr, settable));
  g_object_class_install_property(
      objectClass, kPropMaxSizeBytes,
      g_param_spec_uint64("max-size-bytes", "Max size in bytes",
                          "The boundary in bytes: every volume stays below it (default 0 = the limit of the "
                          "location's file system: just under 4 GiB, more on NTFS with extended access). The "
                          "writer keeps it between 0xAFFFFF (11 MiB - 1) and its largest volume size. For this "
                          "pipeline only: the stored setting is not changed",
                          0, G_MAXINT64, 0, settable));
  g_object_class_install_property(
      objectClass, kPropMaxSizeTime,
      g_param_spec_uint64("max-size-time", "Max size in time",
                          "The longest a volume lasts, in ns on the stream's own clock (default 0 = no limit): the "
                          "next volume begins at the first key frame at or after it; max-size-bytes stays the "
                          "limit. AVI volumes are cut by size and on request only",
                          0, G_MAXINT64, 0, settable));
  g_object_class_install_property(
      objectClass, kPropExtendedAccess,
      g_param_spec_boolean("extended-access", "Extended access",
                           "Allow volumes up to 0x3FFFFFFFFFC bytes on an NTFS volume (default, when not set: the "
                           "stored setting; for this pipeline only)",
                           FALSE, settable));
  g_object_class_install_property(
      objectClass, kPropStreamFormat,
      g_param_spec_enum("stream-format", "Stream format",
                        "The stream format the writer is told, used whatever the caps say (default auto: from the "
                        "caps, video/mpeg,systemstream=true MPEG-1/2 program stream, video/mpegts transport "
                        "stream, video/x-msvideo AVI; caps that name no format, such as ANY or "
                        "application/octet-stream, leave it to the first 64 KiB of the stream, recognised as "
                        "tavwrite write recognises its input)",
                        StreamFormatEnumType(), 0, settable));
  g_object_class_install_property(
      objectClass, kPropRegistryBase,
      g_param_spec_string("registry-base", "Registry base",
                          "The registry key whose File subkey holds the writer's settings, only read (default "
                          "Software\\Vantrel\\Common)",
                          nullptr, settable));
  g_object_class_install_property(
      objectClass, kPropVolumeCount,
      g_param_spec_uint("volume-count", "Volume count", "Volumes opened so far (0 before the first)", 0, G_MAXUINT,
                        0, readable));
  g_object_class_install_property(
      objectClass, kPropCurrentLocation,
      g_param_spec_string("current-location", "Current location",
                          "The file of the volume being written (none before the first)", nullptr, readable));

  // Action signals, as splitmuxsink's: the next volume begins at the next
  // key frame of the bytes that come after the call (the current GOP ends
  // the volume being written, for both).
  signals[kSignalSplitNow] = g_signal_new_class_handler(
      "split-now", G_TYPE_FROM_CLASS(klass), static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION),
      G_CALLBACK(RequestSplit), nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
  signals[kSignalSplitAfter] = g_signal_new_class_handler(
      "split-after", G_TYPE_FROM_CLASS(klass), static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION),
      G_CALLBACK(RequestSplit), nullptr, nullptr, nullptr, G_TYPE_NONE, 0);

  gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
  gst_element_class_set_static_metadata(
      elementClass, "Tavwrite volume sink", "Sink/File",
      "Writes a multiplexed stream into size-bounded volumes that each play alone: MPEG program streams cut at "
      "packs with their headers repeated, AVI volumes rebuilt with their own headers and indexes. Posts "
      "tavwrite-volume-opened (location, index) for each new volume and tavwrite-volume-closed (location, index, "
      "size, running-time, duration) as each volume closes",
      "Vantrel");

  elementClass->change_state = ChangeState;
  sinkClass->stop = Stop;
  sinkClass->set_caps = SetCaps;
  sinkClass->render = Render;
  sinkClass->event = Event;
  sinkClass->query = Query;
}

static void tav_write_sink_init(TavWriteSink *sink) {
  sink->location = new std::string();
  sink->maxSizeBytes = 0;
  sink->maxSizeTime = 0;
  sink->messages = new CVolumeMessages();
  sink->splitRequests = 0;
  sink->extendedAccess = new std::optional<bool>();
  sink->streamFormat = 0;
  sink->registryBase = new std::string();
  sink->volumeCount = 0;
  sink->currentLocation = new std::string();
  sink->session = nullptr;
  sink->formatOverride = 0;
  sink->probe = new CFormatProbe();
  sink->capsRefused = false;
  sink->appendOnly = false;
  sink->closedPosted = false;
  gst_base_sink_set_sync(GST_BASE_SINK(sink), FALSE);
}
