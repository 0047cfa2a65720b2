#pragma once

namespace brimsel {

class AppState;
class PhotoUploader;

// The photo uploader of an app state: made as the state's child (so
// `state.duty<PhotoUploader>()` finds it), started automatically (`startAuto`)
// after the first poll that finds a storage signed in, once, and disposed of
// with the state.
PhotoUploader* attachPhotoUploader(AppState& state);

}  // namespace brimsel
