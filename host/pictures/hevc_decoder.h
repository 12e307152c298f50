#pragma once
// The HEVC decoder behind HEIC pictures. libheif's own libde265 plug-in decodes a picture on one
// worker thread; a phone photo's stream is coded in wavefronts (rows of coding blocks that may
// be decoded side by side), which libde265 spreads over as many threads as it is given. This
// decoder is that same libde265 with a thread for every core.

namespace quorvex {

// Makes libheif decode HEVC through the decoder above, from now on and for the whole process
// (it outranks the stock plug-in). Call after heif_init; idempotent.
void use_parallel_hevc_decoder();

// The decoding threads a picture gets when it is the only one being decoded: one per core,
// within reason. A picture decoded while others are (the tiles of a grid, which libheif decodes
// side by side) gets one, as with the stock plug-in.
int hevc_decoding_threads();

}  // namespace quorvex
