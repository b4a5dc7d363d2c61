-- tarnwick's language server for Python buffers, in Neovim 0.7: one client
-- per project (the folder of the nearest pyproject.toml, else the working
-- directory), attached to each Python buffer in it.
local tarnwick_clients = {}
vim.api.nvim_create_autocmd("FileType", {
  pattern = "python",
  callback = function(args)
    local folder = vim.fn.fnamemodify(vim.api.nvim_buf_get_name(args.buf), ":p:h")
    local marker = vim.fn.findfile("pyproject.toml", folder .. ";")
    local root = marker ~= "" and vim.fn.fnamemodify(marker, ":p:h") or vim.fn.getcwd()
    local client = tarnwick_clients[root]
    if not (client and vim.lsp.get_client_by_id(client)) then
      client = vim.lsp.start_client({ name = "tarnwick", cmd = { "tarnwick", "server" }, root_dir = root })
      tarnwick_clients[root] = client
    end
    if client then
      vim.lsp.buf_attach_client(args.buf, client)
    end
  end,
})
