// A small RSA key pair made once with the openssl command for the tests (test-only, 1024 bits), with a
// policy text and the signature that `openssl dgst -sha1 -sign` made of it, in Base64. Shared by the
// tests of the signing code and of the URL signer.
#pragma once

namespace kit::crypto::testing {

inline constexpr const char* TestPrivateKeyPem =
    "-----BEGIN RSA PRIVATE KEY-----\n"
    "MIICXAIBAAKBgQDRsjvyZYFrVuf5rFTZ7sHQFW4Qvka/g5e5f2n3sfi4Ya7jxtYs\n"
    "+VRblR/L8++75PN5UsX6ZlVsgAA1MMPetiOhMOGBUQmWEUAB07A/O2STMWIb+vmz\n"
    "P3yQ7ke6++8Erdzy9IX//v3+CAwHebj8xn5n+CzLmPZLRRI2J7YmWMsY2QIDAQAB\n"
    "AoGAddfyNHCy4H3Ac+FS9f5lUOkaJ7Km063CMG7YQGj127iZrkvpxPCBZc5SRi3a\n"
    "Rf+OjFnmBKhJzWXJuBqlmJ1HO6REcnMpALfnpRcVsJ3HNB/tzt93eLlGLuMbjKWT\n"
    "C6/nklhHWkcqBy1cowRj7dbpuv09n3tqwNAJA6XwDnAD1mECQQDwQKpDZAiRj8I6\n"
    "Q25PZ2+0aDwsnSrvnAxNhemkMKO1I+n5yX72hqHhA+YcgCnPseWe+/SKNcZgy79L\n"
    "ZNZsUgpNAkEA33DYqyu4DzwpiEBDYNkM6veE74dOhHX891HssYl1yivOTSXVW3UT\n"
    "5UcodfXfMRPsRc67DWbkp7TqZCAgFmJ2vQJARA69bKu4tatYpPKXHA08Gonwid7X\n"
    "29qDra5Cmk1hAp4y2JyYx7Mpxjk5hVdVAM3vMxNCmahUEvWEshHVoAe5fQJBAI8o\n"
    "GNnKf/na3O075y90wQ8GGPjyYv8BLVsz9Qdmf75RRLMvCzy2jVG3vpedOSuTjSzI\n"
    "oBWdF+DPS+Fsp8JPwa0CQC2H0tbJKpBXduNejhKZ+iXun/BrAKf4ielKiHy5X/Q8\n"
    "UfJrbFZ4jDkZJikCtuMzhGf97hxCm5vaODIXVPROtEE=\n"
    "-----END RSA PRIVATE KEY-----\n";

inline constexpr const char* TestPublicKeyPem =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDRsjvyZYFrVuf5rFTZ7sHQFW4Q\n"
    "vka/g5e5f2n3sfi4Ya7jxtYs+VRblR/L8++75PN5UsX6ZlVsgAA1MMPetiOhMOGB\n"
    "UQmWEUAB07A/O2STMWIb+vmzP3yQ7ke6++8Erdzy9IX//v3+CAwHebj8xn5n+CzL\n"
    "mPZLRRI2J7YmWMsY2QIDAQAB\n"
    "-----END PUBLIC KEY-----\n";

inline constexpr const char* TestPolicy =
    R"({"Statement":[{"Resource":"http://127.0.0.1:8080/sounds/Bell.m4r","Condition":{"DateLessThan":{"AWS:EpochTime":1700003600}}}]})";

// openssl dgst -sha1 -sign test.pem policy.txt | openssl base64 -A
inline constexpr const char* TestPolicySignatureBase64 =
    "CJ5QcsXBikkDmsdFJiMoEyO311xbDofy4AWEavEb441T66tiHB/HrMRsHBicnP8fxaNo/"
    "ZoDGgeokA1IzWRm09grFp+cL9XuC2g9HBMg7BNDMESlTeZtkWDMasIP2cSQWtKONxipR7Cwbn6xhHxeGdinktIbBr58AyLfUc5Jf+8=";

}  // namespace kit::crypto::testing
