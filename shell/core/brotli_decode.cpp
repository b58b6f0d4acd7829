/*
 * Decompresses a stored asset into a buffer sized to its known decoded length.
 */
#include "core/brotli_decode.hpp"

#include <brotli/decode.h>

namespace kelvra_desktop {

Result<std::string> brotli_decode(std::string_view compressed, std::size_t size) {
  std::string decoded(size, '\0');
  std::size_t decoded_size = size;
  const BrotliDecoderResult result = BrotliDecoderDecompress(
      compressed.size(), reinterpret_cast<const std::uint8_t*>(compressed.data()), &decoded_size,
      reinterpret_cast<std::uint8_t*>(decoded.data()));
  // A stream too long for the buffer makes the decoder fail, and a shorter result is caught by
  // comparing lengths. Only exactly size bytes succeed.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != size) {
    return Result<std::string>::fail("the stored asset is damaged");
  }
  return Result<std::string>::ok(std::move(decoded));
}

}  // namespace kelvra_desktop
