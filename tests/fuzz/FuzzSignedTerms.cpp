// The terms of a signed catalogue (sequence, expiry, key rotations) as the
// installer reads them, the rotations before the signature is known to hold;
// then the whole acceptance step with a signature that signs nothing, which
// no input may pass.
#include "FuzzSupport.h"

#include "catalog/SignatureAcceptance.h"

using namespace solvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = fuzz::Bytes(data, size);
  if (ReadKeyRotations(bytes).size() > kMaxKeyRotations) __builtin_trap();
  try {
    const SignedTerms terms = ReadSignedTerms(bytes);
    if (terms.sequence < 0 || terms.rotations.size() > kMaxKeyRotations) __builtin_trap();
    if (terms.expires && !terms.expires->isValid()) __builtin_trap();
  } catch (const SignatureError&) {
  }

  static const PublisherKeyPair key = GeneratePublisherKey();
  const SignedCatalogue in{bytes, QByteArray(64, '\0').toBase64(), key.publicBase64, {}, true, QDate(2026, 12, 26)};
  try {
    (void)AcceptSignedCatalogue(in);
    __builtin_trap();
  } catch (const SignatureError&) {
  }
  return 0;
}
