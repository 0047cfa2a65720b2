"""Passing trouble of the block upload, on top of the routes in content.py,
for tests of a client's retries.  Each knob is a setting (/_control/settings):

  "upload_block_conflicts": N       the first N block PUTs of every upload answer
                                    409 block_conflict with the ranges received so
                                    far (another writer holds the upload for a moment)
  "upload_busy_completions": N      the first N completions of every upload answer
                                    503 upload_storing with retry_after_s (the server
                                    is still storing the assembled file)
  "upload_busy_retry_after_s": S    the retry_after_s of those answers

With every knob at 0 these handlers are content.py's.
"""

import content
from wire import ApiError


def _troubled(model, upload_id, counter, limit):
    """True while this upload has seen fewer than `limit` answers of this kind."""
    upload = model.uploads.get(upload_id)
    if upload is None or upload["done"] or limit <= 0:
        return None
    seen = upload.get(counter, 0)
    if seen >= limit:
        return None
    upload[counter] = seen + 1
    return upload


def put_block(req, model, upload_id, offset):
    upload = _troubled(model, upload_id, "conflicts_answered", model.settings["upload_block_conflicts"])
    if upload is not None and upload["user_id"] == req.user["user_id"]:
        raise ApiError(409, "block_conflict", "загрузка занята другим запросом",
                       received=[dict(r) for r in upload["received"]])
    return content.put_block(req, model, upload_id, offset)


def complete_upload(req, model, upload_id):
    upload = _troubled(model, upload_id, "busy_answered", model.settings["upload_busy_completions"])
    if upload is not None and upload["user_id"] == req.user["user_id"]:
        raise ApiError(503, "upload_storing", "файл ещё сохраняется",
                       retry_after_s=model.settings["upload_busy_retry_after_s"])
    return content.complete_upload(req, model, upload_id)
