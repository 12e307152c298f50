// The video job: the export's pipeline (the gst library) run on descriptors the host opened,
// its progress sent four times a second.
//
// GStreamer loads a plug-in when one of its elements is first made, and decodebin makes them
// as it learns what the file holds: after the filter that is too late, as loading opens files.
// So every plug-in that can take part is loaded before: those with a type finder or an element
// of the codec classes (demuxers, parsers, decoders, encoders, muxers) that decodebin may plug,
// and those of the elements the pipeline names.
#include <gst/gst.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "decoder/confinement.h"
#include "decoder/decoder_jobs.h"
#include "decoder/scratch_file.h"
#include "gst/gst_video_encoder.h"
#include "support/fd_io.h"

namespace quorvex::decoder {

namespace {

constexpr int kSourceFd = kFirstJobFd;
constexpr int kOutputFd = kFirstJobFd + 1;
constexpr int kLayerFd = kFirstJobFd + 2;
constexpr int kScratchFd = kFirstJobFd + 3;
// The page's layers: a single one is at most 8192 × 8192 with four bytes a pixel and its head;
// timed ones (one per set of captions shown together, see CaptionLayers) at most what the
// bridge takes as a raw body (kMaxRawBody, 1 GiB), the bound the page's bytes have already met.
constexpr std::uint64_t kMaxLayerBytes = std::uint64_t{1} << 30;

constexpr const char* kPipelineElements[] = {
    "fdsrc",     "fdsink",       "queue",     "capsfilter",   "fakesink",
    "decodebin", "videoconvert", "videoflip", "audioconvert", "audioresample",
    "x264enc",   "mp4mux",       "aacparse",  "avenc_aac",    "voaacenc"};

bool needed(GstPlugin* plugin) {
  GList* features =
      gst_registry_get_feature_list_by_plugin(gst_registry_get(), gst_plugin_get_name(plugin));
  bool want = false;
  for (GList* l = features; l && !want; l = l->next) {
    auto* feature = GST_PLUGIN_FEATURE(l->data);
    if (GST_IS_TYPE_FIND_FACTORY(feature)) {
      want = true;
    } else if (GST_IS_ELEMENT_FACTORY(feature)) {
      const char* klass = gst_element_factory_get_metadata(GST_ELEMENT_FACTORY(feature),
                                                           GST_ELEMENT_METADATA_KLASS);
      // decodebin plugs only elements of at least marginal rank.
      want = klass && std::strstr(klass, "Codec") &&
             gst_plugin_feature_get_rank(feature) >= GST_RANK_MARGINAL;
      for (const char* name : kPipelineElements)
        want = want || std::strcmp(gst_plugin_feature_get_name(feature), name) == 0;
    }
  }
  gst_plugin_feature_list_free(features);
  return want;
}

int failed(DecoderFailure reason, std::string text) {
  send(FailedMessage{reason, std::move(text)});
  return 0;
}

}  // namespace

void prepare_video_job() {
  gst::ensure_initialised();
  GList* plugins = gst_registry_get_plugin_list(gst_registry_get());
  for (GList* l = plugins; l; l = l->next) {
    auto* plugin = GST_PLUGIN(l->data);
    if (!needed(plugin)) continue;
    if (GstPlugin* loaded = gst_plugin_load(plugin)) gst_object_unref(loaded);
  }
  gst_plugin_list_free(plugins);
  use_scratch_descriptor(kScratchFd);
}

int run_video_job() {
  // 1. The caption layer, as the page drew it.
  struct stat status {};
  if (::fstat(kLayerFd, &status) != 0 ||
      static_cast<std::uint64_t>(status.st_size) > kMaxLayerBytes)
    return failed(DecoderFailure::Internal, "The caption layer could not be read.");
  Bytes layer(static_cast<std::size_t>(status.st_size));
  const ReadCount got = read_fully(kLayerFd, layer.data(), layer.size(), 0);
  if (got.error || got.bytes != layer.size())
    return failed(DecoderFailure::Internal, "The caption layer could not be read.");

  // 2. The export, on the pipeline's threads; this one reports its progress.
  VideoExportJob job{std::make_shared<OpenFile>(kSourceFd), std::move(layer),
                     std::make_shared<OpenFile>(kOutputFd), kScratchName};
  std::mutex mutex;
  std::condition_variable ended;
  std::optional<ExportResult> result;
  auto encoder = gst::make_encoder();
  auto run = encoder->start(std::move(job), [&](ExportResult r) {
    std::lock_guard lock(mutex);
    result = std::move(r);
    ended.notify_one();
  });
  std::unique_lock lock(mutex);
  while (
      !ended.wait_for(lock, std::chrono::milliseconds(250), [&] { return result.has_value(); })) {
    if (!run) continue;
    send(ProgressMessage{static_cast<std::int64_t>(run->position_seconds() * 1e9),
                         static_cast<std::int64_t>(run->duration_seconds() * 1e9)});
  }
  if (result->end == ExportEnd::Finished) {
    send(DoneMessage{});
    return 0;
  }
  return failed(DecoderFailure::Unreadable,
                result->message.empty() ? "The export failed." : result->message);
}

}  // namespace quorvex::decoder
