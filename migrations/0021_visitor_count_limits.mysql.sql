-- A visitor's download counts once a day per item; this finds a guest's earlier one.
CREATE INDEX idx_item_ip_created ON vt_download_logs (item_id, ip, created_at);
-- A guest's vote key costs nothing to renew, so a guest vote also counts once per address.
ALTER TABLE vt_item_like_guests ADD COLUMN ip VARCHAR(64) NOT NULL DEFAULT '', ADD KEY idx_item_ip (item_id, ip, created_at);
ALTER TABLE vt_item_dislike_guests ADD COLUMN ip VARCHAR(64) NOT NULL DEFAULT '', ADD KEY idx_item_ip (item_id, ip, created_at);
ALTER TABLE vt_comment_like_guests ADD COLUMN ip VARCHAR(64) NOT NULL DEFAULT '', ADD KEY idx_comment_ip (comment_id, ip, created_at);
ALTER TABLE vt_comment_dislike_guests ADD COLUMN ip VARCHAR(64) NOT NULL DEFAULT '', ADD KEY idx_comment_ip (comment_id, ip, created_at);
