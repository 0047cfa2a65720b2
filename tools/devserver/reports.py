"""What devices report: the telemetry upload (POST events), the
diagnostics upload (POST diagnostics) and the report of a remote wipe
(POST devices/self/wiped).

Events are kept by event_id: one sent again counts as a duplicate and is not
kept twice.  An entry that is not an object with the texts event_id, ts and
type, or whose type is none of the six kinds, is refused with its index and
a reason.  Diagnostics and wipe reports are kept as sent, for tests to read under
/_control/reports.  404 and 501 answers, empty bodies and trailing text come
from scripted answers (/_control/script).
"""

from wire import ApiError, body_object, json_response, no_content

EVENT_KINDS = ("print", "export", "sync_add", "sync_delete", "conflict", "offline_open")
REQUIRED_TEXTS = ("event_id", "ts", "type")


class ReportsState:
    def __init__(self):
        self.events = []  # accepted events, in arrival order
        self.event_ids = set()
        self.batches = []  # per POST events: {"size", "accepted", "duplicates", "rejected"}
        self.diagnostics = []  # {"user_id", "device", "report"}
        self.wipes = []  # {"user_id", "device", "report"}


def _refusal(index, event):
    """The reason an entry is refused, or None."""
    if not isinstance(event, dict):
        return "событие не объект"
    for key in REQUIRED_TEXTS:
        if not isinstance(event.get(key), str) or not event[key]:
            return "нет поля %s" % key
    if event["type"] not in EVENT_KINDS:
        return "неизвестный вид %s" % event["type"]
    return None


def events(req, model):
    body = body_object(req)
    batch = body.get("events")
    if not isinstance(batch, list):
        raise ApiError(400, "bad_request", "нужен список events")
    state = model.reports
    accepted, duplicates, rejected = 0, 0, []
    for index, event in enumerate(batch):
        reason = _refusal(index, event)
        if reason is not None:
            entry = {"index": index, "reason": reason}
            if isinstance(event, dict) and isinstance(event.get("event_id"), str):
                entry["event_id"] = event["event_id"]
            rejected.append(entry)
        elif event["event_id"] in state.event_ids:
            duplicates += 1
        else:
            state.event_ids.add(event["event_id"])
            state.events.append(event)
            accepted += 1
    state.batches.append({"size": len(batch), "accepted": accepted, "duplicates": duplicates,
                          "rejected": len(rejected)})
    return json_response({"accepted": accepted, "duplicates": duplicates, "rejected": rejected})


def diagnostics(req, model):
    report = body_object(req)
    model.reports.diagnostics.append({"user_id": req.user["user_id"], "device": req.header("x-bm-device"),
                                      "report": report})
    return no_content()


def wiped(req, model):
    """The device's account of a remote wipe: kept as sent, answered 204."""
    report = body_object(req)
    model.reports.wipes.append({"user_id": req.user["user_id"], "device": req.header("x-bm-device"),
                                "report": report})
    return no_content()


def control(model, body, method):
    """GET /_control/reports: the kept events, batches, diagnostics and wipe reports."""
    state = model.reports
    return json_response({"events": state.events, "batches": state.batches,
                          "diagnostics": state.diagnostics, "wipes": state.wipes})
