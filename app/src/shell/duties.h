#pragma once

namespace brimsel {

class AppState;
class OsNotifications;
class Servers;

// Attaches to a new app state the duties that follow its polls, each an
// object of its own and a child of the state, in the order they act after a
// poll: the file-provider registration and change signal (titles told apart
// by the registry's other instances), the network reporter, the server
// notifications (shown through `notifications`), the offline pair
// relocation, the photo uploader and the offline favourites refresh.
void attachDuties(AppState& state, Servers& registry, OsNotifications& notifications);

}  // namespace brimsel
