"""Server information, the account's storages and usage, and the
organisation policy."""

from wire import fill_addresses, json_response


def server_info(req, model):
    return json_response(fill_addresses(model.server_info, req.base_url))


def storages(req, model):
    drive = model.drive
    user_id = req.user["user_id"]
    found = drive.storages_of(user_id)
    items = [drive.storage_record(s, user_id) for s in found]
    items, cursor = model.page(req, items)
    return json_response({"items": items, "next_cursor": cursor})


def usage(req, model):
    drive = model.drive
    user_id = req.user["user_id"]
    records = [drive.storage_record(s, user_id) for s in drive.storages_of(user_id)
               if s["owner"] == user_id]
    used = sum(r["quota"]["used"] for r in records)
    limits = [r["quota"]["limit"] for r in records if r["quota"]["limit"] is not None]
    return json_response({"used": used, "limit": sum(limits) if limits else None,
                          "storages": [{"id": r["id"], "used": r["quota"]["used"], "limit": r["quota"]["limit"]}
                                       for r in records]})


def policy(req, model):
    return json_response(model.policy)
