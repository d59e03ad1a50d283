-- A visitor's download counts once a day per item; this finds a guest's earlier one.
CREATE INDEX idx_item_ip_created ON vt_download_logs (item_id, ip, created_at);
