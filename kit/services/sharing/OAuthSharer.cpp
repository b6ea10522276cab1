/*
 * Registers the OAuthSharer class with the runtime as "SHKOAuthSharer".
 */
#include "kit/services/sharing/OAuthSharer.h"

namespace kit::services::sharing {

KIT_DEFINE_CLASS(OAuthSharer, "SHKOAuthSharer")

}  // namespace kit::services::sharing
